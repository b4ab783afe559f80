// A stable sort without std::stable_sort, whose buffer clang 19 calls deprecated in libstdc++ 12.
#pragma once

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>
#include <vector>

namespace timeline {

// Sorts `items` by `less`, keeping in their order those that neither precedes.
template <typename T, typename Less>
void sort_stably(std::vector<T>& items, Less less)
{
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return less(items[a], items[b]) || (!less(items[b], items[a]) && a < b);
    });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const std::size_t index : order)
        sorted.push_back(std::move(items[index]));
    items = std::move(sorted);
}

}  // namespace timeline

// What the test programs of hand-made records share: facts checked one by one, each that does
// not hold said on standard error, and counted for the program's status.
#pragma once

#include <cstdio>
#include <string>

namespace timeline_test {

inline int failures = 0;

// Whether the fact holds, said where it does not.
inline bool expect(bool holds, const std::string& fact)
{
    if (!holds) {
        (void)std::fprintf(stderr, "not so: %s\n", fact.c_str());
        ++failures;
    }
    return holds;
}

template <typename T>
void expect_equal(T actual, T expected, const std::string& what)
{
    expect(actual == expected, what + " is " + std::to_string(actual) + ", expected " +
                                   std::to_string(expected));
}

}  // namespace timeline_test

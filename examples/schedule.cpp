// One loop, its iterations of uneven work, under the schedule that you give it: how the
// iterations are shared out among the team, and what that does to the team's waits.
//
//   schedule                     once, under the schedule of OMP_SCHEDULE
//   schedule static dynamic,4    once under each schedule given, each in a region of its own
//
// A schedule is written as OMP_SCHEDULE takes it: static, static,4, dynamic,4, guided, ...
// Iteration i works for i * 10 microseconds, so the later ones are the longer ones.
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int iterations = 120;

// Busy, as real work is, rather than asleep.
void work_for(std::chrono::microseconds time)
{
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
    }
}

void run_loop()
{
#pragma omp parallel for schedule(runtime) default(none)
    for (int i = 0; i < iterations; ++i)
        work_for(std::chrono::microseconds(i * 10));
}

// "dynamic,4" as omp_set_schedule takes it; false for a schedule it does not know.
bool set_schedule(const std::string& text)
{
    const std::size_t comma = text.find(',');
    const std::string kind = text.substr(0, comma);
    char* end = nullptr;
    const long chunk =
        comma == std::string::npos ? 0 : std::strtol(text.c_str() + comma + 1, &end, 10);
    if (end != nullptr && *end != '\0')
        return false;
    const omp_sched_t schedule = kind == "static"    ? omp_sched_static
                                 : kind == "dynamic" ? omp_sched_dynamic
                                 : kind == "guided"  ? omp_sched_guided
                                 : kind == "auto"    ? omp_sched_auto
                                                     : omp_sched_t{};
    if (schedule == omp_sched_t{} || chunk < 0 || chunk > 1'000'000)
        return false;
    omp_set_schedule(schedule, static_cast<int>(chunk));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 1) {
        run_loop();
        std::printf("%d iterations\n", iterations);
        return 0;
    }
    for (int given = 1; given < argc; ++given) {
        if (!set_schedule(argv[given])) {
            (void)std::fprintf(stderr,
                               "schedule: not a schedule: %s (try static, static,4, dynamic,4 "
                               "or guided)\n",
                               argv[given]);
            return 2;
        }
        run_loop();
        std::printf("%d iterations, %s\n", iterations, argv[given]);
    }
    return 0;
}

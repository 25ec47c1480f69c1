#pragma once
// Comparisons of the toolkit against a reference implementation doing the same work, in one
// program. On a shared machine two runs minutes apart can differ by a third, so the two sides
// are never timed in separate benchmarks: each iteration of a comparison runs one side once and
// then the other, the side that goes first changing from one iteration to the next, and the
// figures are medians over the iterations.
//
// Reported counters:
//   ours_ms  median time of one run of the toolkit's side
//   ref_ms   median time of one run of the reference
//   speed    median over the iterations of ref time / ours time: above 1 the toolkit is faster,
//            0.9 means it takes 1/0.9 of the reference's time
//   rounds   iterations measured
// The benchmark's own Time column is the time of one iteration (both sides).
//
// Comparisons set their number of iterations with ->Iterations(n), so that even the slow ones
// measure several runs of each side.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <exception>
#include <vector>

namespace mvn::bench {

// The median of `v` (reordered); 0 when empty.
inline double Median(std::vector<double>& v)
{
    if (v.empty()) return 0;
    const std::size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    const double upper = v[mid];
    if (v.size() % 2) return upper;
    const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid));
    return (lower + upper) / 2;
}

// Seconds taken by one call of `work`.
template <class Work>
double Seconds(Work& work)
{
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Like Alternate, for sides that time themselves: `ours` and `reference` each do one run and
// return the seconds of the part they measure (for example what a reference program reports).
template <class Ours, class Reference>
void AlternateMeasured(benchmark::State& state, Ours&& ours, Reference&& reference)
{
    std::vector<double> ours_s, ref_s, speed;
    const auto n = static_cast<std::size_t>(state.max_iterations);
    ours_s.reserve(n);
    ref_s.reserve(n);
    speed.reserve(n);
    bool ours_first = true;
    for (auto _ : state) {
        double a = 0, b = 0;
        try {
            if (ours_first) {
                a = ours();
                b = reference();
            } else {
                b = reference();
                a = ours();
            }
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
        ours_first = !ours_first;
        ours_s.push_back(a);
        ref_s.push_back(b);
        if (a > 0) speed.push_back(b / a);
    }
    state.counters["rounds"] = static_cast<double>(ours_s.size());
    state.counters["ours_ms"] = Median(ours_s) * 1e3;
    state.counters["ref_ms"] = Median(ref_s) * 1e3;
    state.counters["speed"] = Median(speed);
}

// Runs `ours` and `reference` once per iteration, alternating which goes first, and reports
// the counters described above. A side that throws ends the benchmark with the exception's
// message as its error.
template <class Ours, class Reference>
void Alternate(benchmark::State& state, Ours&& ours, Reference&& reference)
{
    AlternateMeasured(
        state, [&] { return Seconds(ours); }, [&] { return Seconds(reference); });
}

}  // namespace mvn::bench

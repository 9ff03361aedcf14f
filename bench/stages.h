// The benchmarks of kalidrome-bench, registered by name: "Stage/reference" beside "Stage/FORM".
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Registers a benchmark whose repetitions are summed up by their minimum too, beside the median:
// on a shared machine the fastest repetition is the one least disturbed.
template <typename... Args>
benchmark::internal::Benchmark* Register(const std::string& name, Args&&... args) {
    return benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...)
        ->ComputeStatistics("min", [](const std::vector<double>& v) {
            return *std::min_element(v.begin(), v.end());
        });
}

// Each stage of a frame, fast against reference.
void RegisterStages();

// The whole frame, fast against the whole straightforward frame.
void RegisterFrames();

} // namespace bench

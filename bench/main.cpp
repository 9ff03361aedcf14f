// kalidrome-bench: every fast stage of a frame and the whole frame, each against its reference in
// the same run, repeated and interleaved, with the ratios at the end.
#include "bench/ratio_reporter.h"
#include "bench/stages.h"

#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

namespace {

// Unless the command line says otherwise: twelve repetitions of every benchmark, run in a random
// interleaved order so that a slow moment of a shared machine falls on all forms alike, and the
// medians reported.
std::vector<char*> WithDefaults(int argc, char** argv) {
    static char repetitions[] = "--benchmark_repetitions=12";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_display_aggregates_only=true";
    static char minTime[] = "--benchmark_min_time=0.05";
    std::vector<char*> args(argv, argv + argc);
    const auto given = [&](std::string_view flag) {
        for (int i = 1; i < argc; ++i) {
            if (std::string_view(argv[i]).starts_with(flag)) {
                return true;
            }
        }
        return false;
    };
    for (char* flag : {repetitions, interleaving, aggregates, minTime}) {
        const std::string_view text(flag);
        if (!given(text.substr(0, text.find('=')))) {
            args.push_back(flag);
        }
    }
    return args;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> args = WithDefaults(argc, argv);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    bench::RegisterStages();
    bench::RegisterFrames();
    bench::RatioReporter reporter({"Whole frame", "Soften in the frame", "Soften, frame picture",
                                   "Soften, random picture", "Face pass", "Triangle, typical face",
                                   "Triangle, off the screen", "84 conversions", "Texts",
                                   "Present and clear", "42 rotations"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

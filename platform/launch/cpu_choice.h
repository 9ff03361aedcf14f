// --cpu and KALIDROME_CPU: which of the system's code paths to take, a choice of speed only (every
// path gives the same picture).
#pragma once

#include "platform/launch/command_line.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// The paths the system has and those this processor can run, by name, as the program that runs
// the system tells them (the platform does not know the system's paths itself).
struct CpuPaths {
    std::span<const std::string_view> Known;
    std::span<const std::string_view> Available; // the plain path first
};

// --cpu's row, which every program's table has.
constexpr OptionForm CpuForm{"cpu", "PATH", "KALIDROME_CPU",
                             "the code path: baseline, or a vector path this\n"
                             "processor has (sse2, avx2, avx512 on x86-64); all\n"
                             "give the same picture. Default: the fastest this\n"
                             "processor has; a path it lacks, or an unknown one in\n"
                             "KALIDROME_CPU, is said on stderr and baseline taken"};

template <typename Settings> std::string TakeCpu(Settings& settings, const Given& given) {
    settings.Cpu = given;
    return {};
}

struct CpuChoice {
    std::string Path;    // the path's name; empty for the fastest this processor has
    std::string Problem; // a misuse of --cpu: a name the system does not know
    std::string Note;    // a path that is not taken, said on stderr, and baseline taken instead
};

// The path to take for what was given. An unknown name on the command line is a misuse; in the
// variable, or a path this processor lacks, it is said in a note and baseline taken, which gives
// the same picture.
CpuChoice ChooseCpuPath(const std::optional<Given>& given, const CpuPaths& paths);

} // namespace platform

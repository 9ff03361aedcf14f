// kalidrome-record's command line: its table of options, made into the recorder's settings.
#pragma once

#include "platform/launch/command_line.h"
#include "platform/launch/cpu_choice.h"
#include "platform/launch/launch.h"
#include "platform/recorder/recorder.h"

#include <optional>
#include <span>
#include <string>

namespace platform {

// The recorder's settings as its options and variables give them.
struct RecordLine {
    RecorderOptions Options;
    bool FramesGiven = false;
    std::string Directory;
    std::optional<Given> Cpu;
};

struct RecordSettings {
    RecorderOptions Options;
    // The folder to run in, empty for the current one.
    std::string Directory;
    // The system's code path by name; empty for the fastest this processor has.
    std::string CpuPath;
};

// The recorder's own name, usage and help.
extern const ProgramText RecordProgram;

// The recorder's options, in the order the help lists them and their values are checked.
std::span<const Option<RecordLine>> RecordOptions();

// The recorder's settings from its command line and environment, or what else it asks (help,
// version) or the problem. Nothing here leaves a trace or ends the program.
Launch<RecordSettings> ReadRecordLaunch(int argc, char* argv[], const Environment& environment,
                                        const CpuPaths& paths);

// For the recorder's main: its settings from this process's command line and environment, the
// requests other than a run answered and misuses ended as every program does (launch.h). With
// --dir the outputs named relative to the folder started in are made absolute, then the recorder
// enters DIR; a DIR that cannot be entered ends the program with status 1.
RecordSettings LaunchRecorder(int argc, char* argv[], const CpuPaths& paths);

} // namespace platform

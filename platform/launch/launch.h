// A program's settings from its table of options and its environment, read and answered in one
// way for every program: the same rules, the same words, the same exit statuses.
//
// A table is data: adding an option is one row (its names, value, variable and help) and the
// function that takes its value.
#pragma once

#include "platform/launch/command_line.h"

#include <span>
#include <string>
#include <vector>

namespace platform {

template <typename Settings> struct Option {
    OptionForm Form;
    // Takes a value, given on the command line or in the option's variable, into the settings;
    // returns why it cannot (in MustBe's words), or "".
    std::string (*Take)(Settings& settings, const Given& given);
};

template <typename Settings> struct Launch {
    Request Asked = Request::Run;
    std::string Problem;            // for Misuse and BadSetting: one line, without the name
    std::vector<std::string> Notes; // lines said on stderr before the run, without the name
    Settings Values{};
};

template <typename Settings>
std::vector<OptionForm> FormsOf(std::span<const Option<Settings>> table) {
    std::vector<OptionForm> forms;
    for (const Option<Settings>& option : table) {
        forms.push_back(option.Form);
    }
    return forms;
}

// Reads the command line against the table, then takes each option's value, the command line's
// or else its variable's, in the table's order. The first value refused ends the reading: a
// misuse when it came from the command line, a bad setting when from the environment.
template <typename Settings>
Launch<Settings> ReadLaunch(std::span<const Option<Settings>> table, int argc, char* argv[],
                            const Environment& environment) {
    Launch<Settings> launch;
    const std::vector<OptionForm> forms = FormsOf(table);
    const ReadWords words = ReadCommandLine(forms, argc, argv);
    launch.Asked = words.Asked;
    launch.Problem = words.Problem;
    if (launch.Asked != Request::Run) {
        return launch;
    }
    for (size_t i = 0; i < table.size(); ++i) {
        const std::optional<Given> given = Pick(forms[i], words.Values[i], environment);
        if (!given) {
            continue;
        }
        std::string problem = table[i].Take(launch.Values, *given);
        if (!problem.empty()) {
            launch.Asked = given->FromCommandLine ? Request::Misuse : Request::BadSetting;
            launch.Problem = std::move(problem);
            return launch;
        }
    }
    return launch;
}

// Says "NAME: message" on stderr.
void SayToUser(const ProgramText& program, const std::string& message);

// Writes text on standard output and ends the program with status 0, or with 74 when it cannot all
// be written (a full disk, a closed pipe), so a script never takes half an answer for the whole.
[[noreturn]] void PrintAndExit(const ProgramText& program, const std::string& text);

// Ends the program with "NAME: message" on stderr and status; after a misuse, the short usage.
[[noreturn]] void StopWith(const ProgramText& program, const std::string& message, int status);

// Answers a request other than Run and ends the program: the help or the version on standard
// output (status 74 when it cannot all be written: a full disk, a closed pipe, so a script never
// takes half a help for the whole), or the problem with status 2 or 1. For Run, says the notes.
void AnswerRequest(const ProgramText& program, std::span<const OptionForm> options, Request asked,
                   const std::string& problem, const std::vector<std::string>& notes);

// --dir, which every program has: the folder the stand-in PC runs in, where DOS finds the mesh.
template <typename Settings> std::string TakeDirectory(Settings& settings, const Given& given) {
    if (given.Value.empty()) {
        return given.Name + " must name a folder, not ''";
    }
    settings.Directory = given.Value;
    return {};
}

// Makes folder the process's current one; returns why it cannot, or "".
std::string EnterFolder(const std::string& folder);

} // namespace platform

// A setting's sources in their order, the first that gives it winning: the command line, then the
// environment, then the settings file, then the default; and where each value in force came from.
//
// Every source's value is taken by its option's own Take, so a value means the same, and a
// mistake is told in the same words, wherever it was written.
#pragma once

#include "platform/launch/launch.h"
#include "platform/launch/settings_file.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class Source { Default, CommandLine, Variable, File };

struct Origin {
    Source From = Source::Default;
    std::string Name;  // the option as the user gave it ("--fps"), the variable, or the file's path
    uint32_t Line = 0; // the file's line
};

// A setting the file may hold. Its key is the long name of the option that takes its value; Other
// names a second option that sets it on the command line (--no-fullscreen), or is empty.
struct KeptSetting {
    std::string_view Key;
    std::string_view Other = {};
};

template <typename Settings> struct LayeredLaunch {
    Launch<Settings> Read;
    SettingsFile File;           // the file read, or the one looked for and not found
    std::vector<Origin> Origins; // for each kept setting, in the kept settings' order
};

// The program's choice of its file from what the command line and environment gave (--config,
// --no-config): the file read, one not Found, or its problem.
template <typename Settings>
using SettingsFileChoice = std::function<SettingsFile(const Settings& fromLineAndEnvironment)>;

// The index of the option named name in the table's forms (the table must hold it), and of the
// kept setting of that key, or kept.size().
size_t OptionIndex(std::span<const OptionForm> forms, std::string_view name);
size_t KeptIndex(std::span<const KeptSetting> kept, std::string_view key);

// "PATH:LINE: setting 'KEY' is not known; the settings are video, fps, ...".
std::string UnknownSetting(const SettingsFile& file, const SettingsEntry& entry,
                           std::span<const KeptSetting> kept);

// "default", "--fps", "KALIDROME_FPS", "PATH:LINE", for --print-config.
std::string OriginText(const Origin& origin);

// The steps of ReadLayeredLaunch below, each over what the steps before it found.
namespace layers {

// What the command line and the environment gave each option of the table, or nothing.
using Upper = std::vector<std::optional<Given>>;

// Each option's value from the command line or else its variable, each taken (into a throwaway)
// so that the first refused ends the reading, as ReadLaunch does.
template <typename Settings>
std::string TakeUpper(std::span<const Option<Settings>> table, std::span<const OptionForm> forms,
                      const ReadWords& words, const Environment& environment, Upper& upper,
                      Settings& taken, Request& asked) {
    for (size_t i = 0; i < table.size(); ++i) {
        upper[i] = Pick(forms[i], words.Values[i], environment);
        if (!upper[i]) {
            continue;
        }
        std::string problem = table[i].Take(taken, *upper[i]);
        if (!problem.empty()) {
            asked = upper[i]->FromCommandLine ? Request::Misuse : Request::BadSetting;
            return problem;
        }
    }
    return {};
}

// Every line of the file taken (into a throwaway) by its key's option; for each kept setting, its
// last line, or null. Returns the first line's problem.
template <typename Settings>
std::string TakeFileLines(std::span<const Option<Settings>> table,
                          std::span<const OptionForm> forms, std::span<const KeptSetting> kept,
                          const SettingsFile& file, std::vector<const SettingsEntry*>& lastLine) {
    for (const SettingsEntry& entry : file.Entries) {
        const size_t k = KeptIndex(kept, entry.Key);
        if (k == kept.size()) {
            return UnknownSetting(file, entry, kept);
        }
        Settings probe{};
        const std::string problem =
            table[OptionIndex(forms, kept[k].Key)].Take(probe, {entry.Value, entry.Key, false});
        if (!problem.empty()) {
            return AtLine(file.Path, entry.Line) + problem;
        }
        lastLine[k] = &entry;
    }
    return {};
}

// The options given on the command line, in the order the user gave them.
inline std::vector<size_t> InOrderGiven(const Upper& upper, const ReadWords& words) {
    std::vector<size_t> given;
    for (size_t i = 0; i < upper.size(); ++i) {
        if (upper[i] && upper[i]->FromCommandLine) {
            given.push_back(i);
        }
    }
    std::sort(given.begin(), given.end(),
              [&words](size_t a, size_t b) { return words.Places[a] < words.Places[b]; });
    return given;
}

// The settings made up lowest first, every value already known to be taken without a problem.
template <typename Settings>
void MakeUp(std::span<const Option<Settings>> table, std::span<const OptionForm> forms,
            std::span<const KeptSetting> kept, const std::vector<const SettingsEntry*>& lastLine,
            const Upper& upper, const std::vector<size_t>& givenOnLine, Settings& values) {
    for (size_t k = 0; k < kept.size(); ++k) {
        if (lastLine[k] != nullptr) {
            table[OptionIndex(forms, kept[k].Key)].Take(
                values, {lastLine[k]->Value, lastLine[k]->Key, false});
        }
    }
    for (size_t i = 0; i < table.size(); ++i) {
        if (upper[i] && !upper[i]->FromCommandLine) {
            table[i].Take(values, *upper[i]);
        }
    }
    for (const size_t i : givenOnLine) {
        table[i].Take(values, *upper[i]);
    }
}

// Where each kept setting in force came from: the last of its options on the command line, else
// its variable, else its file line, else the default.
std::vector<Origin> OriginsOf(std::span<const OptionForm> forms, std::span<const KeptSetting> kept,
                              const Upper& upper, const std::vector<size_t>& givenOnLine,
                              const SettingsFile& file,
                              const std::vector<const SettingsEntry*>& lastLine);

} // namespace layers

// Reads the command line against the table; takes each option's value from the command line or
// its variable, as ReadLaunch does (the first refused ends the reading: a misuse from the command
// line, a bad setting from a variable); then reads the file chosen and takes every line of it,
// also those the command line overrides, so a mistake in the file shows the first time the
// program starts and not on the day the override is dropped (an unknown key or a refused value is
// a bad setting, named by the file and the line). The settings are then made up lowest first: the
// file's last line of each key (the last wins, as a repeated option's last use does), the
// variables, and the command line in the order its options were given.
template <typename Settings>
LayeredLaunch<Settings> ReadLayeredLaunch(std::span<const Option<Settings>> table,
                                          std::span<const KeptSetting> kept, int argc, char* argv[],
                                          const Environment& environment,
                                          const SettingsFileChoice<Settings>& chooseFile) {
    LayeredLaunch<Settings> layered;
    Launch<Settings>& launch = layered.Read;
    const std::vector<OptionForm> forms = FormsOf(table);
    const ReadWords words = ReadCommandLine(forms, argc, argv);
    launch.Asked = words.Asked;
    launch.Problem = words.Problem;
    if (launch.Asked != Request::Run) {
        return layered;
    }
    layers::Upper upper(table.size());
    Settings fromUpper{};
    launch.Problem =
        layers::TakeUpper(table, forms, words, environment, upper, fromUpper, launch.Asked);
    if (!launch.Problem.empty()) {
        return layered;
    }
    layered.File = chooseFile(fromUpper);
    std::vector<const SettingsEntry*> lastLine(kept.size(), nullptr);
    launch.Problem = !layered.File.Problem.empty()
                         ? layered.File.Problem
                         : layers::TakeFileLines(table, forms, kept, layered.File, lastLine);
    if (!launch.Problem.empty()) {
        launch.Asked = Request::BadSetting;
        return layered;
    }
    const std::vector<size_t> givenOnLine = layers::InOrderGiven(upper, words);
    layers::MakeUp(table, forms, kept, lastLine, upper, givenOnLine, launch.Values);
    layered.Origins = layers::OriginsOf(forms, kept, upper, givenOnLine, layered.File, lastLine);
    return layered;
}

} // namespace platform

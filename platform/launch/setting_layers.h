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
#include <numeric>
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

    std::vector<std::optional<Given>> upper(table.size());
    Settings fromUpper{};
    for (size_t i = 0; i < table.size(); ++i) {
        upper[i] = Pick(forms[i], words.Values[i], environment);
        if (!upper[i]) {
            continue;
        }
        std::string problem = table[i].Take(fromUpper, *upper[i]);
        if (!problem.empty()) {
            launch.Asked = upper[i]->FromCommandLine ? Request::Misuse : Request::BadSetting;
            launch.Problem = std::move(problem);
            return layered;
        }
    }

    layered.File = chooseFile(fromUpper);
    if (!layered.File.Problem.empty()) {
        launch.Asked = Request::BadSetting;
        launch.Problem = layered.File.Problem;
        return layered;
    }
    std::vector<const SettingsEntry*> lastLine(kept.size(), nullptr);
    for (const SettingsEntry& entry : layered.File.Entries) {
        const size_t k = KeptIndex(kept, entry.Key);
        if (k == kept.size()) {
            launch.Asked = Request::BadSetting;
            launch.Problem = UnknownSetting(layered.File, entry, kept);
            return layered;
        }
        Settings probe{};
        const std::string problem =
            table[OptionIndex(forms, kept[k].Key)].Take(probe, {entry.Value, entry.Key, false});
        if (!problem.empty()) {
            launch.Asked = Request::BadSetting;
            launch.Problem = AtLine(layered.File.Path, entry.Line) + problem;
            return layered;
        }
        lastLine[k] = &entry;
    }

    Settings& values = launch.Values;
    for (size_t k = 0; k < kept.size(); ++k) {
        if (lastLine[k] != nullptr) {
            table[OptionIndex(forms, kept[k].Key)].Take(
                values, {lastLine[k]->Value, lastLine[k]->Key, false});
        }
    }
    std::vector<size_t> givenOnLine;
    for (size_t i = 0; i < table.size(); ++i) {
        if (upper[i] && !upper[i]->FromCommandLine) {
            table[i].Take(values, *upper[i]);
        } else if (upper[i]) {
            givenOnLine.push_back(i);
        }
    }
    std::sort(givenOnLine.begin(), givenOnLine.end(),
              [&words](size_t a, size_t b) { return words.Places[a] < words.Places[b]; });
    for (const size_t i : givenOnLine) {
        table[i].Take(values, *upper[i]);
    }

    for (size_t k = 0; k < kept.size(); ++k) {
        Origin origin;
        const size_t key = OptionIndex(forms, kept[k].Key);
        const size_t other = kept[k].Other.empty() ? key : OptionIndex(forms, kept[k].Other);
        for (const size_t i : givenOnLine) {
            if (i == key || i == other) {
                origin = {Source::CommandLine, upper[i]->Name, 0}; // the last given stays
            }
        }
        if (origin.From == Source::Default) {
            for (const size_t i : {key, other}) {
                if (upper[i] && !upper[i]->FromCommandLine) {
                    origin = {Source::Variable, upper[i]->Name, 0};
                }
            }
        }
        if (origin.From == Source::Default && lastLine[k] != nullptr) {
            origin = {Source::File, layered.File.Path, lastLine[k]->Line};
        }
        layered.Origins.push_back(origin);
    }
    return layered;
}

} // namespace platform

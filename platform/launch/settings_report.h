// What --print-config shows: the settings in force, each with where it came from, written as a
// settings file would hold them, so the report can itself be kept as one.
#pragma once

#include "platform/launch/setting_layers.h"

#include <span>
#include <string>
#include <string_view>

namespace platform {

struct ReportedSetting {
    std::string_view Key;
    std::string Word; // the value in force, in the words the file takes
    Origin From;
    std::string Why = {}; // for a default chosen by the surroundings, why it was chosen
};

// The report: a comment naming the program and the file (read, not found, or none and why), then
// one "key = word" line a setting, its origin in a comment after it. Every path in it is escaped
// for the terminal (PathForMessage); the words are the program's own.
std::string SettingsReport(std::string_view program, const std::string& fileLine,
                           std::span<const ReportedSetting> settings);

// The comment's account of the file: "PATH (read)", "PATH (not found)", or why there is none.
std::string SettingsFileLine(const SettingsFile& file, bool noFile);

} // namespace platform

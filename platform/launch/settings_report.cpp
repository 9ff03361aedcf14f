// Writing the --print-config report.
#include "platform/launch/settings_report.h"

#include <algorithm>

namespace platform {

namespace {

// The column where the origins' comments begin, past the longest "key = word" line.
constexpr size_t OriginColumn = 28;

} // namespace

// Each setting becomes one line in the span's order, such as "fps = 70" followed by blanks and its
// origin.
std::string SettingsReport(std::string_view program, const std::string& fileLine,
                           std::span<const ReportedSetting> settings) {
    std::string report = std::string("# The settings ").append(program) +
                         " runs with, each with where it came from.\n# Settings file: " + fileLine +
                         "\n";
    for (const ReportedSetting& setting : settings) {
        std::string line = std::string(setting.Key) + " = " + setting.Word;
        // The size plus one keeps a blank before the '#' even on a line of 28 characters or more,
        // as the file format needs; "fps = 70" grows from 8 to 28.
        line.resize(std::max(line.size() + 1, OriginColumn), ' ');
        line += "# " + OriginText(setting.From);
        if (!setting.Why.empty()) {
            line += ": " + setting.Why;
        }
        report += line + "\n";
    }
    return report;
}

std::string SettingsFileLine(const SettingsFile& file, bool noFile) {
    // Tested before the path, because --no-config also leaves Path empty and would otherwise be
    // blamed on the variables.
    if (noFile) {
        return "none (--no-config)";
    }
    if (file.Path.empty()) {
        return "none (neither XDG_CONFIG_HOME nor HOME names an absolute folder)";
    }
    return PathForMessage(file.Path) + (file.Found ? " (read)" : " (not found)");
}

} // namespace platform

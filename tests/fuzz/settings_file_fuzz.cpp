// Arbitrary bytes as the demo's settings file: the demo either runs with settings that its own
// --print-config report gives back unchanged, or stops with one line of printable ASCII naming the
// file, and nothing else ever happens.
#include "platform/launch/settings_file.h"
#include "platform/launch/watch_settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view KnownPaths[] = {"baseline", "sse2"};
const platform::CpuPaths Paths{KnownPaths, KnownPaths};

[[noreturn]] void Finding(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "settings file fuzz: %s\n%.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

bool Printable(std::string_view text, bool lineEnds) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!((byte >= 0x20 && byte < 0x7F) || (lineEnds && c == '\n'))) {
            return false;
        }
    }
    return true;
}

// The demo as started with --config NAME --print-config, NAME holding text; no variable is set
// and there is neither display nor terminal.
platform::Launch<platform::WatchSettings> ReadWithFile(const std::string& name,
                                                       const std::string& text) {
    std::vector<std::string> words = {"kalidrome", "--config", name, "--print-config"};
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const platform::Environment environment = [](const char*) -> const char* { return nullptr; };
    const platform::SettingsFileReader reader = [&](const std::string& path, bool) {
        return platform::ReadSettingsText(text, path);
    };
    return platform::ReadDemoLaunch(static_cast<int>(words.size()), argv.data(), environment,
                                    {false, false, false}, Paths, reader);
}

// The report's "key = word" lines, the comments saying where each came from taken off.
std::string SettingsOf(const std::string& report) {
    std::string settings;
    size_t start = 0;
    while (start < report.size()) {
        size_t end = report.find('\n', start);
        end = end == std::string::npos ? report.size() : end;
        std::string line = report.substr(start, end - start);
        if (!line.starts_with('#')) {
            line = line.substr(0, line.find(" #"));
            line = line.substr(0, line.find_last_not_of(' ') + 1);
            settings += line + "\n";
        }
        start = end + 1;
    }
    return settings;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The entries as read: no blank around a key or a value, no line end or NUL inside one, and
    // the lines in order.
    const platform::SettingsFile file = platform::ReadSettingsText(text, "fuzz.conf");
    uint32_t lastLine = 0;
    for (const platform::SettingsEntry& entry : file.Entries) {
        for (const std::string& part : {entry.Key, entry.Value}) {
            if (part.find_first_of(std::string("\n\0", 2)) != std::string::npos ||
                (!part.empty() && (part.front() == ' ' || part.front() == '\t' ||
                                   part.back() == ' ' || part.back() == '\t'))) {
                Finding("an entry holds a blank at an end, a line end or a NUL", part);
            }
        }
        if (entry.Key.empty() || entry.Line <= lastLine) {
            Finding("an entry without a key, or out of the file's order", entry.Key);
        }
        lastLine = entry.Line;
    }

    const platform::Launch<platform::WatchSettings> launch = ReadWithFile("fuzz.conf", text);
    if (launch.Asked == platform::Request::BadSetting) {
        // Told on the terminal: nothing from the file may act on it.
        if (!Printable(launch.Problem, false) || !launch.Problem.starts_with("fuzz.conf:")) {
            Finding("a problem that is not one printable line naming the file", launch.Problem);
        }
        return 0;
    }
    if (launch.Asked != platform::Request::Run || launch.Values.SettingsReport.empty()) {
        Finding("a file without a problem did not give the report", launch.Problem);
    }
    const std::string& report = launch.Values.SettingsReport;
    if (!Printable(report, true)) {
        Finding("the report holds a byte outside printable ASCII", report);
    }
    // The report is itself a settings file, and read back gives the same settings.
    const platform::Launch<platform::WatchSettings> again = ReadWithFile("kept.conf", report);
    if (again.Asked != platform::Request::Run) {
        Finding("the report read back as a settings file was refused", again.Problem);
    }
    if (SettingsOf(again.Values.SettingsReport) != SettingsOf(report)) {
        Finding("the report read back gives other settings", again.Values.SettingsReport);
    }
    return 0;
}

// Reading a program's options with getopt_long, and writing its help.
#include "platform/launch/command_line.h"

#include "platform/pc/quoted_text.h"

#include <cstdlib>

#include <getopt.h>

namespace platform {

namespace {

// getopt_long's answer for the option at index i of the table.
constexpr int FirstTableAnswer = 256;

// The leading '+' stops at the first word that is not an option instead of reordering past it,
// so a stray word is reported where it stands; the ':' makes a missing value its own answer.
constexpr char ShortOptions[] = "+:hV";

// The column where the options' explanations begin in the help.
constexpr size_t HelpColumn = 26;

// The option getopt_long was looking at when it answered '?' or ':', as the user wrote it: a long
// option without its value, or a short one.
std::string OffendingOption(const char* word) {
    const std::string_view text = word;
    if (text.starts_with("--")) {
        return std::string(text.substr(0, text.find('=')));
    }
    return std::string("-") + static_cast<char>(optopt);
}

// One option's entry in the help: its names, then its explanation from HelpColumn on, beside the
// names when they leave room, else from the next line.
void AddHelpEntry(std::string& help, std::string_view names, std::string_view text) {
    std::string entry = std::string("  ").append(names);
    bool first = true;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end - start);
        if (first && entry.size() + 2 <= HelpColumn) {
            entry.resize(HelpColumn, ' ');
        } else {
            entry += '\n';
            entry.append(HelpColumn, ' ');
        }
        entry += line;
        first = false;
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    help += entry + "\n";
}

} // namespace

Environment ProcessEnvironment() {
    return [](const char* name) { return static_cast<const char*>(std::getenv(name)); };
}

ReadWords ReadCommandLine(std::span<const OptionForm> options, int argc, char* argv[]) {
    ReadWords words;
    words.Values.resize(options.size());
    words.Places.resize(options.size());
    std::vector<option> longOptions;
    // The strings getopt_long reads must end in a zero, which a string_view does not promise.
    std::vector<std::string> names;
    names.reserve(options.size());
    for (size_t i = 0; i < options.size(); ++i) {
        names.emplace_back(options[i].Long);
        longOptions.push_back({names.back().c_str(),
                               options[i].Value.empty() ? no_argument : required_argument, nullptr,
                               FirstTableAnswer + static_cast<int>(i)});
    }
    longOptions.push_back({"help", no_argument, nullptr, 'h'});
    longOptions.push_back({"version", no_argument, nullptr, 'V'});
    longOptions.push_back({nullptr, 0, nullptr, 0});

    // 0 rather than 1 starts getopt_long afresh, whatever an earlier reading left behind.
    optind = 0;
    opterr = 0;
    for (size_t place = 0;; ++place) {
        const int answer = getopt_long(argc, argv, ShortOptions, longOptions.data(), nullptr);
        if (answer == -1) {
            break;
        }
        if (answer == 'h' || answer == 'V') {
            words.Asked = answer == 'h' ? Request::Help : Request::Version;
            return words;
        }
        if (answer == ':') {
            words.Asked = Request::Misuse;
            words.Problem =
                "option " + QuotedForMessage(OffendingOption(argv[optind - 1])) + " needs a value";
            return words;
        }
        if (answer == '?') {
            // getopt_long names in optopt a long option it knows but that was given a value it
            // takes none of; an option it does not know (or a beginning of several) leaves 0.
            const char* word = argv[optind - 1];
            const bool known = std::string_view(word).starts_with("--") && optopt != 0;
            words.Asked = Request::Misuse;
            words.Problem = "option " + QuotedForMessage(OffendingOption(word)) +
                            (known ? " takes no value" : " is not known");
            return words;
        }
        const auto index = static_cast<size_t>(answer - FirstTableAnswer);
        words.Values[index] = optarg != nullptr ? std::string(optarg) : std::string();
        words.Places[index] = place;
    }
    if (optind < argc) {
        words.Asked = Request::Misuse;
        words.Problem = "unexpected word " + QuotedForMessage(argv[optind]);
    }
    return words;
}

std::optional<Given> Pick(const OptionForm& option, const std::optional<std::string>& fromLine,
                          const Environment& environment) {
    if (fromLine) {
        return Given{*fromLine, std::string("--").append(option.Long), true};
    }
    if (option.Variable.empty()) {
        return std::nullopt;
    }
    const std::string variable(option.Variable);
    const char* value = environment(variable.c_str());
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return Given{value, variable, false};
}

std::string MustBe(const Given& given, std::string_view expected) {
    return given.Name + std::string(" must be ").append(expected) + ", not " +
           QuotedForMessage(given.Value);
}

std::string HelpText(const ProgramText& program, std::span<const OptionForm> options) {
    std::string help = std::string("Usage: ").append(program.Name) + " " +
                       std::string(program.Synopsis) + std::string("\n").append(program.Summary) +
                       "\nOptions:\n";
    for (const OptionForm& option : options) {
        std::string names = std::string("    --").append(option.Long);
        if (!option.Value.empty()) {
            names += std::string("=").append(option.Value);
        }
        AddHelpEntry(help, names, option.Help);
    }
    AddHelpEntry(help, "-h, --help", "show this help and exit");
    AddHelpEntry(help, "-V, --version", "show the version and exit");

    bool anyVariable = false;
    for (const OptionForm& option : options) {
        if (option.Variable.empty()) {
            continue;
        }
        if (!anyVariable) {
            help += "\nEnvironment:\n";
            anyVariable = true;
        }
        AddHelpEntry(help, option.Variable,
                     std::string("as --").append(option.Long) + ", which wins when both are given");
    }
    if (!program.Epilogue.empty()) {
        help += std::string("\n").append(program.Epilogue);
    }
    return help;
}

std::string UsageText(const ProgramText& program) {
    const std::string name(program.Name);
    return "Usage: " + name + std::string(" ").append(program.Synopsis) + "\nTry '" + name +
           " --help' for more information.\n";
}

std::string VersionText(const ProgramText& program) {
    return std::string(program.Name) + " " + KALIDROME_VERSION + "\n";
}

} // namespace platform

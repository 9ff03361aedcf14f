// The demo's settings from all their sources, the first that gives one winning: the command line,
// the environment, the settings file, the default; and --print-config's account of each.
#include "platform/launch/setting_layers.h"
#include "platform/launch/settings_file.h"
#include "platform/launch/watch_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::Request;

// Both lists are written out here instead of being asked of the machine, so the launch gets the
// same processor paths wherever the tests run.
constexpr std::string_view KnownPaths[] = {"baseline", "sse2"};
constexpr std::string_view AvailablePaths[] = {"baseline", "sse2"};
const platform::CpuPaths Paths{KnownPaths, AvailablePaths};

using Variables = std::map<std::string, std::string>;
using FileTexts = std::map<std::string, std::string>;

// The path the launch works out when HOME is /home/ada and XDG_CONFIG_HOME is unset, so it has to
// stay in step with Home below. The cases use it both as the key of a file's text and as the start
// of an expected origin such as Default + ":2".
const std::string Default = "/home/ada/.config/kalidrome/kalidrome.conf";
// The wording that follows "must be " in every expected message about a bad fps, whether the value
// came from the option or from the file. Like the other strings here it must be defined above
// Cases, because Cases copies it while the file's globals are initialised in order.
const std::string FpsRule =
    "a whole number of frames a second from 1 to 1000000, unlimited or display";
// The list that ends the message about an unknown key, compared character for character. A setting
// added to the program, or a change in their order, has to be repeated here.
const std::string Keys =
    "video, fps, fullscreen, scale, aspect, terminal, renderer and screenshot-size";

// What the launch is told about where it runs. With all three left false there is neither display
// nor terminal, so video falls to headless and fps to unlimited.
struct Surroundings {
    bool Display = false;
    bool Terminal = false;
    // True stands for a TERM that is unset or dumb. Asking for the terminal frontend is then
    // answered with BadSetting, even when the request comes from the file.
    bool Dumb = false;
};

// Files as the reader of the launch finds them: the texts of the map, read as the real reader
// reads a file's text; any other path names nothing.
platform::SettingsFileReader ReaderOf(const FileTexts& files, std::vector<std::string>& read) {
    // Both captures are references, so the map and the list must outlive the returned reader. Read
    // keeps to this by using the reader only within its one call of ReadDemoLaunch.
    return [&files, &read](const std::string& path, bool named) {
        // The path is noted before the lookup, so an attempt on a file that does not exist is
        // recorded too. OnlyTheChosenFileIsRead depends on that: it expects Default in the list
        // although its map is empty.
        read.push_back(path);
        const auto found = files.find(path);
        if (found != files.end()) {
            // The path goes along with the text because problems and origins are written as
            // path:line.
            return platform::ReadSettingsText(found->second, path);
        }
        // A file that is not there still carries its path, which the report needs for its "(not
        // found)" line. With Problem left empty the launch goes on with the other sources.
        platform::SettingsFile none;
        none.Path = path;
        // Only a file asked for by name, as with --config, makes its absence a mistake. A default
        // file that does not exist is an ordinary run.
        if (named) {
            none.Problem =
                "cannot read the settings file '" + path + "': No such file or directory";
        }
        return none;
    };
}

// One launch boiled down to what the tests compare. InForce and FileLine come from the report, so
// they stay empty unless the launch was answered with Run and --print-config was among the words.
struct Answer {
    Request Asked = Request::Run;
    std::string Problem;
    // From the report: each setting's "word @ origin", by key; and the report's file line.
    std::map<std::string, std::string> InForce;
    std::string FileLine;
    std::vector<std::string> Read; // the paths the reader was asked for
};

// The report's lines as "word @ origin[: why]" by key, the padding taken out.
void ReadReport(const std::string& report, Answer& answer) {
    // The function returns void because the ASSERT macros below need that. A failed one leaves
    // only this function, so Read still returns an answer, holding the settings gathered up to the
    // bad line.
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        // This test has to come before the skipping of "#" lines, which would otherwise swallow
        // the file line. The prefix is 17 characters long, so substr(17) starts at the path.
        if (line.starts_with("# Settings file: ")) {
            answer.FileLine = line.substr(17);
            continue;
        }
        // The report's remaining comment lines hold no setting and would fail the search for " = "
        // below.
        if (line.starts_with("#")) {
            continue;
        }
        const size_t equals = line.find(" = ");
        // The first "# " on the line is taken as the start of the origin, so a setting's word must
        // not contain that pair itself.
        const size_t hash = line.find("# ");
        ASSERT_NE(equals, std::string::npos) << line;
        ASSERT_NE(hash, std::string::npos) << line;
        // Takes what lies between " = " and "# ". For "fps = 60   # --fps", equals is 3 and hash
        // is 11, so 5 characters are cut from position 6: "60" and three blanks.
        std::string word = line.substr(equals + 3, hash - equals - 3);
        // Drops the padding that lines up the origins: "60   " has its last non-blank at 1, so
        // everything from 2 on goes. A word of blanks only gives npos, which wraps to 0 when 1 is
        // added, and the word becomes empty.
        word.erase(word.find_last_not_of(' ') + 1);
        // The example above is stored as InForce["fps"] = "60 @ --fps", the form the cases are
        // written in once their key and "=" are cut off.
        answer.InForce[line.substr(0, equals)] = word + " @ " + line.substr(hash + 2);
    }
}

// Runs one launch as main would, with the arguments, variables, files and surroundings all
// supplied by the caller, so the tester's own environment and settings file play no part. The
// words are taken by value because the program's name is added and argv needs writable characters.
Answer Read(std::vector<std::string> words, const Variables& variables, const FileTexts& files,
            const Surroundings& around = {}) {
    // The name must go in before any pointer is taken: inserting moves the strings, and pointers
    // gathered earlier would no longer be valid.
    words.insert(words.begin(), "kalidrome");
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // Ends the array with a null pointer, as main's argv does. The count passed below is
    // words.size(), which leaves this entry out.
    argv.push_back(nullptr);
    // Null means unset, while a variable set to "" comes back as an empty string, so the launch
    // can be tested on both. The pointer refers to the map's own text and holds as long as the
    // caller's map does.
    const platform::Environment environment = [&variables](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    };
    Answer answer;
    // The reader fills answer.Read during this call, so the paths are recorded even when the
    // launch ends in a problem, help or the version.
    const platform::Launch<platform::WatchSettings> launch = platform::ReadDemoLaunch(
        static_cast<int>(words.size()), argv.data(), environment,
        {around.Display, around.Terminal, around.Dumb}, Paths, ReaderOf(files, answer.Read));
    answer.Asked = launch.Asked;
    answer.Problem = launch.Problem;
    // Other answers are not expected to carry a report. For a run without --print-config the
    // report is empty and the parsing loop does nothing.
    if (launch.Asked == Request::Run) {
        ReadReport(launch.Values.SettingsReport, answer);
    }
    return answer;
}

// One row of the table: what is given to Read, then what must come back. The fields from Problem
// on have defaults so that rows can stop early; a row is filled by position, so moving or
// inserting a field shifts the meaning of every row.
struct Case {
    const char* Name;
    // The arguments without the program's name, which Read puts in front.
    std::vector<std::string> Words;
    Variables Environment;
    FileTexts Files;
    // Has no explicit default, so each row should state it: left out, it would silently become the
    // enumerator with value zero.
    Request Asked;
    // Compared in every row, so leaving it out is itself a check: the launch must give no message
    // at all.
    std::string Problem = "";
    // Settings the report must show, as "key=word @ origin".
    std::vector<std::string> InForce = {};
    Surroundings Around = {};
};

constexpr Request Run = Request::Run;
// The answer for a mistake on the command line itself, such as --fps=fast. A bad variable, a bad
// line in the file, or a frontend the surroundings cannot show gives BadSetting instead.
constexpr Request Misuse = Request::Misuse;
constexpr Request BadSetting = Request::BadSetting;
// With only HOME set, the launch looks for its settings in Default. Rows that set further
// variables must repeat HOME if they want that file.
const Variables Home = {{"HOME", "/home/ada"}};

// Line numbers in the expected origins count from 1 and include blank and comment lines: "#
// mine\nvideo = window\n" puts video at ":2". Default, FpsRule, Keys and Home are copied into the
// rows during initialisation, so they must stay defined above this table.
const Case Cases[] = {
    {"nothing given: every setting its default",
     {"--print-config"},
     Home,
     {},
     Run,
     "",
     {"video=headless @ default: no display and no terminal to show the picture",
      "fps=unlimited @ default: headless runs as fast as it can", "fullscreen=no @ default",
      "scale=nearest @ default", "aspect=4:3 @ default", "terminal=auto @ default",
      "renderer=auto @ default", "screenshot-size=320x200 @ default"}},
    {"the file over the default",
     {"--print-config"},
     Home,
     {{Default, "# mine\nvideo = window\nfps = 60\nfullscreen = yes\nscale = sharp\n"
                "aspect = square\nterminal = halves\nrenderer = software\n"
                "screenshot-size = 1600x1200\n"}},
     Run,
     "",
     {"video=window @ " + Default + ":2", "fps=60 @ " + Default + ":3",
      "fullscreen=yes @ " + Default + ":4", "scale=sharp @ " + Default + ":5",
      "aspect=square @ " + Default + ":6", "terminal=halves @ " + Default + ":7",
      "renderer=software @ " + Default + ":8", "screenshot-size=1600x1200 @ " + Default + ":9"}},
    {"a variable over the file",
     {"--print-config"},
     {{"HOME", "/home/ada"}, {"KALIDROME_FPS", "30"}, {"KALIDROME_SCALE", "integer"}},
     {{Default, "fps = 60\nscale = sharp\naspect = square\n"}},
     Run,
     "",
     {"fps=30 @ KALIDROME_FPS", "scale=integer @ KALIDROME_SCALE",
      "aspect=square @ " + Default + ":3"}},
    {"an option over its variable and the file",
     {"--print-config", "--fps=20", "--aspect", "4:3"},
     {{"HOME", "/home/ada"}, {"KALIDROME_FPS", "30"}},
     {{Default, "fps = 60\naspect = square\n"}},
     Run,
     "",
     {"fps=20 @ --fps", "aspect=4:3 @ --aspect"}},
    {"the display's pace from the file",
     {"--print-config"},
     Home,
     {{Default, "fps = display\n"}},
     Run,
     "",
     {"fps=display @ " + Default + ":1"}},
    {"a number over the file's display",
     {"--print-config", "--fps=50"},
     Home,
     {{Default, "fps = display\n"}},
     Run,
     "",
     {"fps=50 @ --fps"}},
    {"an empty variable counts as unset, so the file stands",
     {"--print-config"},
     {{"HOME", "/home/ada"}, {"KALIDROME_FPS", ""}},
     {{Default, "fps = 60\n"}},
     Run,
     "",
     {"fps=60 @ " + Default + ":1"}},
    {"the last line of a key wins, as the last of a repeated option",
     {"--print-config"},
     Home,
     {{Default, "fps = 10\nscale = sharp\nfps = 20\n"}},
     Run,
     "",
     {"fps=20 @ " + Default + ":3", "scale=sharp @ " + Default + ":2"}},
    {"CRLF line ends and a byte-order mark",
     {"--print-config"},
     Home,
     {{Default, "\xef\xbb\xbf"
                "fps = 60\r\nscale = sharp\r\n"}},
     Run,
     "",
     {"fps=60 @ " + Default + ":1", "scale=sharp @ " + Default + ":2"}},
    {"XDG_CONFIG_HOME's file, not HOME's",
     {"--print-config"},
     {{"HOME", "/home/ada"}, {"XDG_CONFIG_HOME", "/srv/conf"}},
     {{Default, "fps = 60\n"}, {"/srv/conf/kalidrome/kalidrome.conf", "fps = 61\n"}},
     Run,
     "",
     {"fps=61 @ /srv/conf/kalidrome/kalidrome.conf:1"}},
    // Fullscreen: yes or no in the file; --no-fullscreen undoes it for one run, and of
    // --fullscreen and --no-fullscreen the later stands.
    {"fullscreen = no",
     {"--print-config"},
     Home,
     {{Default, "fullscreen = no\n"}},
     Run,
     "",
     {"fullscreen=no @ " + Default + ":1"}},
    {"--no-fullscreen over the file",
     {"--print-config", "--no-fullscreen"},
     Home,
     {{Default, "fullscreen = yes\n"}},
     Run,
     "",
     {"fullscreen=no @ --no-fullscreen"}},
    {"--fullscreen over the file",
     {"--print-config", "--fullscreen"},
     Home,
     {{Default, "fullscreen = no\n"}},
     Run,
     "",
     {"fullscreen=yes @ --fullscreen"}},
    {"the later of the two stands",
     {"--no-fullscreen", "--print-config", "--fullscreen"},
     Home,
     {},
     Run,
     "",
     {"fullscreen=yes @ --fullscreen"}},
    {"the later of the two stands, the other way",
     {"--fullscreen", "--print-config", "--no-full"},
     Home,
     {},
     Run,
     "",
     {"fullscreen=no @ --no-fullscreen"}},
    // Another file, or none.
    {"--config's file instead of the default",
     {"--print-config", "--config", "/srv/k.conf"},
     Home,
     {{Default, "fps = 60\nscale = sharp\n"}, {"/srv/k.conf", "\nfps = 5\n"}},
     Run,
     "",
     {"fps=5 @ /srv/k.conf:2", "scale=nearest @ default"}},
    {"--no-config reads none",
     {"--print-config", "--no-config"},
     Home,
     {{Default, "fps = 60\n"}},
     Run,
     "",
     {"fps=unlimited @ default: headless runs as fast as it can"}},
    {"--no-config wins over --config",
     {"--config=/srv/k.conf", "--no-config", "--print-config"},
     Home,
     {{"/srv/k.conf", "fps = 5\n"}},
     Run,
     "",
     {"fps=unlimited @ default: headless runs as fast as it can"}},
    {"no HOME: no default file",
     {"--print-config"},
     {},
     {{Default, "fps = 60\n"}},
     Run,
     "",
     {"fps=unlimited @ default: headless runs as fast as it can"}},
    // What the file sets, the surroundings follow as they follow an option.
    {"the file's video chooses the default pace",
     {"--print-config"},
     Home,
     {{Default, "video = window\n"}},
     Run,
     "",
     {"video=window @ " + Default + ":1", "fps=70 @ default: the VGA's refresh rate"}},
    {"the file's headless on a display runs flat out",
     {"--print-config"},
     Home,
     {{Default, "video = headless\n"}},
     Run,
     "",
     {"video=headless @ " + Default + ":1",
      "fps=unlimited @ default: headless runs as fast as it can"},
     {true, true, false}},
    {"a display's default is said",
     {"--print-config"},
     Home,
     {},
     Run,
     "",
     {"video=window @ default: DISPLAY or WAYLAND_DISPLAY is set"},
     {true, false, false}},
    {"a terminal's default is said",
     {"--print-config"},
     Home,
     {},
     Run,
     "",
     {"video=terminal @ default: no display, and standard input and output are a terminal"},
     {false, true, false}},
    {"the file's terminal on a dumb one cannot start",
     {"--print-config"},
     Home,
     {{Default, "video = terminal\n"}},
     BadSetting,
     "the terminal frontend needs a terminal that can show it, and TERM is unset or dumb here; "
     "set TERM, or choose --video window or headless",
     {},
     {false, true, true}},

    // Mistakes in the file name the file, the line and the key, in the option's own words.
    {"an unknown key",
     {},
     Home,
     {{Default, "fps = 60\ncolour = red\n"}},
     BadSetting,
     Default + ":2: setting 'colour' is not known; the settings are " + Keys},
    {"a key is written whole, not shortened as an option may be",
     {},
     Home,
     {{Default, "vid = window\n"}},
     BadSetting,
     Default + ":1: setting 'vid' is not known; the settings are " + Keys},
    {"keys are the options' names, without their dashes",
     {},
     Home,
     {{Default, "--fps = 60\n"}},
     BadSetting,
     Default + ":1: setting '--fps' is not known; the settings are " + Keys},
    {"verbose is no setting to keep",
     {},
     Home,
     {{Default, "verbose = yes\n"}},
     BadSetting,
     Default + ":1: setting 'verbose' is not known; the settings are " + Keys},
    {"dir and cpu are none either",
     {},
     Home,
     {{Default, "cpu = sse2\ndir = /srv\n"}},
     BadSetting,
     Default + ":1: setting 'cpu' is not known; the settings are " + Keys},
    {"nor the options about the file",
     {},
     Home,
     {{Default, "config = /srv/k.conf\n"}},
     BadSetting,
     Default + ":1: setting 'config' is not known; the settings are " + Keys},
    {"a bad value",
     {},
     Home,
     {{Default, "\n\nfps = fast\n"}},
     BadSetting,
     Default + ":3: fps must be " + FpsRule + ", not 'fast'"},
    {"an empty value is a bad one, not an unset one",
     {},
     Home,
     {{Default, "scale =\n"}},
     BadSetting,
     Default + ":1: scale must be nearest, sharp or integer, not ''"},
    {"a comment after a value",
     {"--print-config"},
     Home,
     {{Default, "fps = 60   # smooth\n"}},
     Run,
     "",
     {"fps=60 @ " + Default + ":1"}},
    {"a # inside a value is no comment",
     {},
     Home,
     {{Default, "fps = 60#smooth\n"}},
     BadSetting,
     Default + ":1: fps must be " + FpsRule + ", not '60#smooth'"},
    {"fullscreen takes yes or no",
     {},
     Home,
     {{Default, "fullscreen = true\n"}},
     BadSetting,
     Default + ":1: fullscreen must be yes or no, not 'true'"},
    {"fullscreen with no value",
     {},
     Home,
     {{Default, "fullscreen =\n"}},
     BadSetting,
     Default + ":1: fullscreen must be yes or no, not ''"},
    {"every line is checked, also one an option overrides",
     {"--fps=20"},
     Home,
     {{Default, "fps = fast\n"}},
     BadSetting,
     Default + ":1: fps must be " + FpsRule + ", not 'fast'"},
    {"every line is checked, also one a later line replaces",
     {},
     Home,
     {{Default, "fps = fast\nfps = 60\n"}},
     BadSetting,
     Default + ":1: fps must be " + FpsRule + ", not 'fast'"},
    {"a line without '='",
     {},
     Home,
     {{Default, "fullscreen\n"}},
     BadSetting,
     Default + ":1: 'fullscreen' is not a setting; write it as key = value"},
    {"a key's escapes reach no terminal",
     {},
     Home,
     {{Default, "\x1b[2J = 1\n"}},
     BadSetting,
     Default + ":1: setting '\\x1b[2J' is not known; the settings are " + Keys},
    {"a value's escapes and other bytes reach no terminal",
     {},
     Home,
     {{Default, "scale = \x1b]0;pwned\x07\xff\n"}},
     BadSetting,
     Default + ":1: scale must be nearest, sharp or integer, not '\\x1b]0;pwned\\x07\\xff'"},
    {"a path's escapes reach no terminal",
     {"--config=/srv/\x1b[2J.conf"},
     Home,
     {{"/srv/\x1b[2J.conf", "fps = 0\n"}},
     BadSetting,
     "/srv/\\x1b[2J.conf:1: fps must be " + FpsRule + ", not '0'"},
    {"a --config file that is not there",
     {"--config", "/srv/none.conf"},
     Home,
     {},
     BadSetting,
     "cannot read the settings file '/srv/none.conf': No such file or directory"},
    {"--config must name a file",
     {"--config="},
     Home,
     {},
     Misuse,
     "--config must name a file, not ''"},
    // The command line is answered before the file is read, and its mistakes come first.
    {"a bad option before a bad file",
     {"--fps=fast"},
     Home,
     {{Default, "colour = red\n"}},
     Misuse,
     "--fps must be " + FpsRule + ", not 'fast'"},
    {"a bad variable before a bad file",
     {},
     {{"HOME", "/home/ada"}, {"KALIDROME_SCALE", "big"}},
     {{Default, "colour = red\n"}},
     BadSetting,
     "KALIDROME_SCALE must be nearest, sharp or integer, not 'big'"},
    {"help with a bad file", {"--help"}, Home, {{Default, "colour = red\n"}}, Request::Help},
    {"the version with a bad file",
     {"--version"},
     Home,
     {{Default, "colour = red\n"}},
     Request::Version},
};

// Sends every row through Read and compares the answer, the message and the listed settings.
// Settings a row does not list are not checked, so a row about one source can stay short.
TEST(SettingLayers, EachSettingFromTheFirstSourceThatGivesIt) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        const Answer answer = Read(c.Words, c.Environment, c.Files, c.Around);
        EXPECT_EQ(answer.Asked, c.Asked);
        EXPECT_EQ(answer.Problem, c.Problem);
        for (const std::string& expected : c.InForce) {
            // The first "=" parts key from the rest, which works because no key contains one:
            // "aspect=4:3 @ default" gives "aspect" and "4:3 @ default".
            const size_t equals = expected.find('=');
            const auto found = answer.InForce.find(expected.substr(0, equals));
            // An ASSERT, since the next line reads through the iterator and must not do so at the
            // end of the map. It ends the whole test, so later rows are not run after such a
            // failure.
            ASSERT_NE(found, answer.InForce.end()) << expected;
            EXPECT_EQ(found->second, expected.substr(equals + 1));
        }
    }
}

// The file is looked for only where the run needs it: never for help or the version, never with
// --no-config, and --config's file alone when given.
TEST(SettingLayers, OnlyTheChosenFileIsRead) {
    // No file exists in this map, so the lists below show what was asked for, not what was found.
    const FileTexts none;
    EXPECT_EQ(Read({"--help"}, Home, none).Read, std::vector<std::string>{});
    EXPECT_EQ(Read({"--no-config"}, Home, none).Read, std::vector<std::string>{});
    // --no-config keeps even a file named by --config from being opened, though it comes second on
    // the line.
    EXPECT_EQ(Read({"--config=/srv/k.conf", "--no-config"}, Home, none).Read,
              std::vector<std::string>{});
    // Without HOME or XDG_CONFIG_HOME there is no path to build, so the reader is not called at
    // all.
    EXPECT_EQ(Read({}, {}, none).Read, std::vector<std::string>{});
    // The exact list is compared, so asking for the default file twice would fail here as well.
    EXPECT_EQ(Read({}, Home, none).Read, std::vector<std::string>{Default});
    // Home is set here too, so this also shows that the default file is not read besides the named
    // one.
    EXPECT_EQ(Read({"--config=k.conf"}, Home, {{"k.conf", ""}}).Read,
              std::vector<std::string>{"k.conf"});
}

// Checks the report's file line in its different forms. An empty file must still say "(read)",
// which keeps it apart from one that does not exist; a relative HOME counts as naming no folder;
// and escape bytes in a path are written out as text.
TEST(SettingLayers, TheReportNamesTheFileItRead) {
    struct FileCase {
        std::vector<std::string> Words;
        Variables Environment;
        FileTexts Files;
        std::string FileLine;
    };
    const FileCase cases[] = {
        {{}, Home, {{Default, ""}}, Default + " (read)"},
        {{}, Home, {}, Default + " (not found)"},
        {{"--config=k.conf"}, Home, {{"k.conf", ""}}, "k.conf (read)"},
        {{"--no-config"}, Home, {{Default, ""}}, "none (--no-config)"},
        {{}, {}, {}, "none (neither XDG_CONFIG_HOME nor HOME names an absolute folder)"},
        {{},
         {{"HOME", "home"}},
         {},
         "none (neither XDG_CONFIG_HOME nor HOME names an absolute folder)"},
        {{"--config=\x1b[2J"}, Home, {{"\x1b[2J", ""}}, "\\x1b[2J (read)"},
    };
    for (const FileCase& c : cases) {
        std::vector<std::string> words = c.Words;
        // Without this option there is no report, and FileLine would be empty in every case.
        words.push_back("--print-config");
        const Answer answer = Read(words, c.Environment, c.Files);
        SCOPED_TRACE(c.FileLine);
        // The problem is printed on failure because a launch that did not run leaves FileLine
        // empty, and the comparison below would not tell why.
        EXPECT_EQ(answer.Asked, Request::Run) << answer.Problem;
        EXPECT_EQ(answer.FileLine, c.FileLine);
    }
}

// Each kept setting is an option of the demo's table, which takes a value there (its other
// option, a flag): the file's value is taken by that option's own code.
TEST(SettingLayers, EachKeptSettingIsAnOptionOfTheTable) {
    const std::vector<platform::OptionForm> forms = platform::FormsOf(platform::DemoOptions());
    for (const platform::KeptSetting& kept : platform::DemoKeptSettings()) {
        SCOPED_TRACE(std::string(kept.Key));
        const size_t key = platform::OptionIndex(forms, kept.Key);
        // An index outside the table means the key is no option. The ASSERT stops the test before
        // forms[key] is read out of range.
        ASSERT_LT(key, forms.size());
        // Holds in both directions: fullscreen must be a flag, without a value, and every other
        // kept setting must take one. A new kept flag would need this line changed, and also the
        // skip in the last test.
        EXPECT_EQ(forms[key].Value.empty(), kept.Key == "fullscreen");
        // Not every setting has a second option. Where there is one, it has to be in the table and
        // must take no value.
        if (!kept.Other.empty()) {
            const size_t other = platform::OptionIndex(forms, kept.Other);
            ASSERT_LT(other, forms.size());
            EXPECT_TRUE(forms[other].Value.empty());
        }
    }
}

TEST(SettingLayers, ARunWithoutPrintConfigHasNoReport) {
    std::string word = "kalidrome";
    // Built by hand because Read would pass its own file reader, and this call leaves that
    // argument out. The string must be a variable for its characters to be writable.
    char* argv[] = {word.data(), nullptr};
    // The environment answers null to every name, so there is no HOME and, as
    // OnlyTheChosenFileIsRead shows, no settings file is looked for. The result therefore does not
    // hang on the disk of the machine.
    const platform::Launch<platform::WatchSettings> launch = platform::ReadDemoLaunch(
        1, argv, [](const char*) -> const char* { return nullptr; }, {}, Paths);
    EXPECT_EQ(launch.Asked, Request::Run);
    EXPECT_EQ(launch.Values.SettingsReport, "");
}

// A value means the same in the file as on the command line, and a mistake is told in the same
// words: every kept setting with good values, bad ones and odd bytes, each given both ways.
TEST(SettingLayers, AValueMeansTheSameInTheFileAsOnTheCommandLine) {
    // Every value is tried on every key, so most are wrong for some of them; the list need not say
    // which, as the command line's answer decides. A value with a blank and then "#" does not
    // belong here, because the file would take the rest as a comment.
    const std::vector<std::string> values = {
        "window",   "terminal", "headless",  "1",       "70",       "1000000", "unlimited",
        "0",        "-5",       "007",       "nearest", "sharp",    "integer", "4:3",
        "square",   "auto",     "kitty",     "sixel",   "sextants", "halves",  "gpu",
        "software", "320x200",  "1600x1200", "640x400", "",         "Window",  "\x1b[2J",
        "\xc3\xa9", "tv",       "yes",       "no"};
    for (const platform::KeptSetting& kept : platform::DemoKeptSettings()) {
        if (kept.Key == "fullscreen") {
            continue; // a flag on the command line: its file form is tested with the cases
        }
        const std::string key(kept.Key);
        for (const std::string& value : values) {
            SCOPED_TRACE(key + " = " + value);
            // No variables and no files, so the option is the only source besides the defaults.
            const Answer line = Read({"--print-config", "--" + key + "=" + value}, {}, {});
            // The text has one line and no line end, so every origin and mistake must be at ":1".
            // The surroundings equal the defaults used for the command line, which leaves the
            // source as the only difference between the two runs.
            const Answer file = Read({"--print-config"}, Home, {{Default, key + " = " + value}},
                                     {false, false, false});
            // The command line's answer is the measure: whatever it accepts the file must accept,
            // and whatever it refuses the file must refuse.
            if (line.Asked == Request::Run) {
                EXPECT_EQ(file.Asked, Request::Run) << file.Problem;
                // The same value in force; only where it came from differs.
                const std::string word = line.InForce.at(key);
                const std::string fileWord = file.InForce.at(key);
                // Compares only the part before " @ ": "70 @ --fps" and "70 @ " + Default + ":1"
                // both give "70".
                EXPECT_EQ(word.substr(0, word.find(" @ ")),
                          fileWord.substr(0, fileWord.find(" @ ")));
                // The whole rest is compared, so a value that was given must not carry a reason
                // after its origin, as some defaults do.
                EXPECT_EQ(fileWord.substr(fileWord.find(" @ ")), " @ " + Default + ":1");
            } else {
                // The same mistake is answered differently by source: Misuse on the command line,
                // BadSetting in the file.
                EXPECT_EQ(line.Asked, Request::Misuse);
                EXPECT_EQ(file.Asked, Request::BadSetting);
                // The next line cuts two characters off this message, which only makes sense if it
                // begins with the option's dashes, hence the ASSERT.
                ASSERT_TRUE(line.Problem.starts_with("--" + key + " ")) << line.Problem;
                // "--fps must be ..., not '0'" loses its dashes and gains the place, so the file
                // must say Default + ":1: fps must be ..., not '0'".
                EXPECT_EQ(file.Problem, Default + ":1: " + line.Problem.substr(2));
            }
        }
    }
}

} // namespace

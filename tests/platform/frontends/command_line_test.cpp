// The stand-in PC's options read in the GNU way, and made into settings with the environment.
#include "platform/frontends/command_line.h"
#include "platform/frontends/watch_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::CommandLine;
using Request = CommandLine::Request;

// Lays the words out as main receives them, with the program's name first, so the tests list only
// what follows it. The words are taken by value because argv needs writable characters. The
// pointers in argv lead into this copy and are good only while the call lasts, whereas the tests
// read the result after it.
CommandLine Parse(std::vector<std::string> words) {
    // The name has to go in before any pointer is taken: an insertion moves the strings, and a
    // short string may keep its characters inside the object itself, so pointers taken earlier
    // would dangle.
    words.insert(words.begin(), "kalidrome");
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // argv ends in a null pointer, as main's does, but the count passed on is words.size(), which
    // leaves it out. With two words given, the count is 3 and argv has 4 entries.
    argv.push_back(nullptr);
    return platform::ParseCommandLine(static_cast<int>(words.size()), argv.data());
}

TEST(CommandLine, TakesValuesBothWaysAndTheLastOfARepeatStands) {
    // Both spellings of a value are mixed here, --name=value and --name value. --fps comes first
    // as 25 in two words and last as 30 in one, so 30 must stand whichever way each was written.
    const CommandLine line =
        Parse({"--video=terminal", "--fps", "25", "--scale", "sharp", "--aspect=square",
               "--screenshot-size", "1600x1200", "--dir", "/tmp/x", "--fullscreen", "--fps=30"});
    EXPECT_EQ(line.Asked, Request::Run) << line.Problem;
    EXPECT_EQ(line.Video, "terminal");
    // The value is still text at this stage. Whether it is a usable number is judged later, by
    // ChooseWatchSettings.
    EXPECT_EQ(line.Fps, "30");
    EXPECT_EQ(line.Scale, "sharp");
    EXPECT_EQ(line.Aspect, "square");
    EXPECT_EQ(line.ScreenshotSize, "1600x1200");
    EXPECT_EQ(line.Directory, "/tmp/x");
    EXPECT_TRUE(line.Fullscreen);
}

TEST(CommandLine, NothingGivenLeavesEverythingToTheEnvironment) {
    // A lone -- ends the options with nothing after it, so it must give the same result as no
    // words at all.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{}, std::vector<std::string>{"--"}}) {
        const CommandLine line = Parse(words);
        EXPECT_EQ(line.Asked, Request::Run);
        // This asks whether each value was given, not what it holds. The difference matters to
        // ChooseWatchSettings, which turns to a setting's variable only when its option is absent.
        EXPECT_FALSE(line.Video || line.Fps || line.Scale || line.Aspect || line.ScreenshotSize ||
                     line.Directory || line.Fullscreen);
    }
}

TEST(CommandLine, ValuesThatLookLikeOptionsAreValues) {
    // An option that needs a value takes the next word whatever it looks like, so --dir swallows
    // --video as a folder's name. Reading then goes on after that word, and --video=headless is an
    // option again.
    const CommandLine line = Parse({"--dir", "--video", "--video=headless"});
    EXPECT_EQ(line.Asked, Request::Run) << line.Problem;
    EXPECT_EQ(line.Directory, "--video");
    EXPECT_EQ(line.Video, "headless");
}

TEST(CommandLine, HelpAndVersionWinWhereverTheyStand) {
    struct Case {
        std::vector<std::string> Words;
        Request Asked;
    };
    // A request for help or the version overrides ordinary options before it, as in --fps=5
    // --help. When both are asked for, the first one stands: --version --help gives Version.
    const Case cases[] = {
        {{"--help"}, Request::Help},
        {{"-h"}, Request::Help},
        {{"--fps=5", "--help"}, Request::Help},
        {{"--version"}, Request::Version},
        {{"-V"}, Request::Version},
        {{"--dir=x", "--version", "--help"}, Request::Version},
    };
    for (const Case& c : cases) {
        // The last word labels the case, so each case needs at least one word; back() on an empty
        // list is undefined.
        SCOPED_TRACE(c.Words.back());
        EXPECT_EQ(Parse(c.Words).Asked, c.Asked);
    }
}

TEST(CommandLine, MisusesSayWhatWasWrong) {
    struct Case {
        std::vector<std::string> Words;
        std::string Problem;
    };
    // The message names the option without its value, so --colour=red is reported as '--colour'.
    // No plain words are accepted, and the first one is the one named: 'now' in the fifth word
    // case's manner of --fps=5 now. After -- even --help is a plain word, and so a misuse instead
    // of a request for help.
    const Case cases[] = {
        {{"--colour"}, "option '--colour' is not known"},
        {{"--colour=red"}, "option '--colour' is not known"},
        {{"-x"}, "option '-x' is not known"},
        {{"--fps"}, "option '--fps' needs a value"},
        {{"--video=window", "--dir"}, "option '--dir' needs a value"},
        {{"--fullscreen=yes"}, "option '--fullscreen' takes no value"},
        {{"--help=me"}, "option '--help' takes no value"},
        {{"kalidrome.vrx"}, "unexpected word 'kalidrome.vrx'"},
        {{"--fps=5", "now", "--video=window"}, "unexpected word 'now'"},
        {{"--", "--help"}, "unexpected word '--help'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Words.front());
        const CommandLine line = Parse(c.Words);
        EXPECT_EQ(line.Asked, Request::Misuse);
        EXPECT_EQ(line.Problem, c.Problem);
    }
}

TEST(CommandLine, TheHelpNamesEveryOptionAndTheVersionItsProgram) {
    const std::string help = platform::HelpText;
    for (const char* option : {"--video=", "--fps=", "--fullscreen", "--scale=", "--aspect=",
                               "--screenshot-size=", "--dir=", "--help", "--version"}) {
        // The names that take a value are searched for with their equals sign, so the help must
        // show them in that form and not merely mention them.
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    // rfind with position 0 can match only at the very start, which makes it a test of the prefix.
    EXPECT_EQ(help.rfind("Usage: kalidrome [OPTION]...\n", 0), 0u);
    EXPECT_EQ(platform::VersionText().rfind("kalidrome ", 0), 0u);
    EXPECT_EQ(platform::VersionText().back(), '\n');
}

// The settings for a command line and surroundings.
struct Outcome {
    bool Accepted;
    platform::WatchSettings Settings;
    // Worth reading only when Accepted is false; it then holds the message and whether the command
    // line was at fault.
    platform::SettingsProblem Problem;
};

// Runs the two stages in turn, Parse for the words and then ChooseWatchSettings for the words and
// surroundings together. A refusal in the second stage is returned for the test to judge, while
// words that do not parse as a run fail the test here.
Outcome Choose(const std::vector<std::string>& words, const platform::Surroundings& around) {
    Outcome outcome{};
    const CommandLine line = Parse(words);
    // An ASSERT would not compile here, since it returns without a value and this function returns
    // an Outcome. After a failure the function therefore carries on.
    EXPECT_EQ(line.Asked, Request::Run) << line.Problem;
    outcome.Accepted =
        platform::ChooseWatchSettings(line, around, outcome.Settings, outcome.Problem);
    return outcome;
}

TEST(WatchSettings, TheDefaultFrontendFollowsTheDisplayThenTheTerminal) {
    // Fell is true only where headless was the last resort. With a terminal but no display, Dumb
    // decides between Terminal and a fall to Headless; with a display, the window is chosen
    // whatever the terminal is.
    struct Case {
        bool Display, Terminal, Dumb;
        platform::Video Where;
        bool Fell;
    };
    // A dumb terminal (TERM unset or dumb) cannot show the picture, so it is no default.
    const Case cases[] = {
        {true, true, false, platform::Video::Window, false},
        {true, false, false, platform::Video::Window, false},
        {false, true, false, platform::Video::Terminal, false},
        {false, false, false, platform::Video::Headless, true},
        {false, true, true, platform::Video::Headless, true},
        {true, true, true, platform::Video::Window, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Display) + std::to_string(c.Terminal) +
                     std::to_string(c.Dumb));
        platform::Surroundings around;
        around.Display = c.Display;
        around.Terminal = c.Terminal;
        around.DumbTerminal = c.Dumb;
        const Outcome o = Choose({}, around);
        ASSERT_TRUE(o.Accepted);
        EXPECT_EQ(o.Settings.Where, c.Where);
        EXPECT_EQ(o.Settings.FellToHeadless, c.Fell);
        around.VideoVariable = "";
        EXPECT_EQ(Choose({}, around).Settings.Where, c.Where) << "empty counts as unset";
        // In the rows that already end in Headless, asking for it by name changes only
        // FellToHeadless, so the flag tells a choice from a fallback.
        around.VideoVariable = "headless";
        EXPECT_FALSE(Choose({}, around).Settings.FellToHeadless) << "asked for, not fallen to";
    }
}

// Watching frontends run at the VGA's 70 Hz unless asked otherwise; headless keeps the design's
// flat-out pace; an option beats its variable.
TEST(WatchSettings, ThePaceIsSeventyForTheWatchingFrontendsOnly) {
    struct Case {
        std::vector<std::string> Words;
        const char* Video;
        // Null leaves the variable unset.
        const char* Fps;
        // 0 means no limit and is what "unlimited" turns into. It cannot be asked for as a number,
        // since --fps=0 is refused.
        uint32_t Expected;
    };
    // The default pace follows the frontend finally chosen, not the variable: --video=headless
    // over a variable of window gives 0, and the reverse gives 70. An fps value that is given
    // holds for any of the frontends, so headless with 25 runs at 25.
    const Case cases[] = {
        {{}, "window", nullptr, 70},
        {{}, "terminal", nullptr, 70},
        {{}, "headless", nullptr, 0},
        {{}, "window", "unlimited", 0},
        {{}, "terminal", "1000000", 1'000'000},
        {{}, "headless", "25", 25},
        {{"--fps=unlimited"}, "window", "25", 0},
        {{"--fps", "1"}, "headless", "unlimited", 1},
        {{"--video=headless"}, "window", nullptr, 0},
        {{"--video=window"}, "headless", nullptr, 70},
        {{}, "window", "", 70},
    };
    for (const Case& c : cases) {
        // The null check is needed because adding a null pointer to a std::string is undefined.
        SCOPED_TRACE(std::string(c.Video) + " " + (c.Fps ? c.Fps : "unset"));
        platform::Surroundings around;
        around.VideoVariable = c.Video;
        around.FpsVariable = c.Fps;
        const Outcome o = Choose(c.Words, around);
        ASSERT_TRUE(o.Accepted) << o.Problem.Message;
        EXPECT_EQ(o.Settings.Fps, c.Expected);
    }
}

TEST(WatchSettings, PictureSettingsComeFromOptionsOrVariables) {
    platform::Surroundings around;
    Outcome o = Choose({}, around);
    EXPECT_EQ(o.Settings.Scale, platform::Scaling::Nearest);
    EXPECT_EQ(o.Settings.Aspect, platform::PixelShape::Vga);
    EXPECT_EQ(o.Settings.Screenshots, platform::ScreenshotSize::Native);
    EXPECT_FALSE(o.Settings.Fullscreen);
    EXPECT_EQ(o.Settings.Directory, "");

    around.ScaleVariable = "integer";
    around.AspectVariable = "square";
    o = Choose({}, around);
    EXPECT_EQ(o.Settings.Scale, platform::Scaling::Integer);
    EXPECT_EQ(o.Settings.Aspect, platform::PixelShape::Square);

    // The variables set above stay in place, so this also shows options winning over good ones:
    // sharp replaces integer, and 4:3 replaces square.
    o = Choose({"--scale=sharp", "--aspect=4:3", "--screenshot-size=1600x1200", "--fullscreen",
                "--dir=mesh"},
               around);
    ASSERT_TRUE(o.Accepted) << o.Problem.Message;
    EXPECT_EQ(o.Settings.Scale, platform::Scaling::Sharp);
    EXPECT_EQ(o.Settings.Aspect, platform::PixelShape::Vga);
    EXPECT_EQ(o.Settings.Screenshots, platform::ScreenshotSize::Large);
    EXPECT_TRUE(o.Settings.Fullscreen);
    EXPECT_EQ(o.Settings.Directory, "mesh");
}

TEST(WatchSettings, ABadValueIsRefusedInTheTermsItWasGiven) {
    struct Case {
        std::vector<std::string> Words;
        platform::Surroundings Around;
        // True when the value itself was wrong and came from an option. A terminal that cannot
        // show the picture gives false even for --video=terminal, because the option is well
        // formed and the surroundings are what fall short.
        bool FromCommandLine;
        std::string Message;
    };
    // Each of these sets only what its case needs and leaves the rest at the defaults, so the
    // refusal can come from nothing else.
    platform::Surroundings badVideo;
    badVideo.VideoVariable = "hologram";
    platform::Surroundings badFps;
    badFps.FpsVariable = "12x";
    platform::Surroundings badScale;
    badScale.ScaleVariable = "bicubic";
    platform::Surroundings badAspect;
    badAspect.AspectVariable = "16:9";
    platform::Surroundings escapeVideo;
    // A terminal would obey this sequence and change its window title, so the message has to spell
    // the control bytes out as \x1b and \x07.
    escapeVideo.VideoVariable = "\x1b]0;pwned\x07";
    platform::Surroundings lineVideo;
    // The line feed, carriage return and delete must come out as \x0a, \x0d and \x7f. The quote
    // and the backslash gain a backslash, so that a quote within the value cannot be taken for the
    // one that closes it.
    lineVideo.VideoVariable = "a\nb\rc\x7f'q\\";
    platform::Surroundings escapeFps;
    escapeFps.FpsVariable = "1\x1b[2J";
    platform::Surroundings dumbTerminal;
    dumbTerminal.VideoVariable = "terminal";
    dumbTerminal.Terminal = true;
    dumbTerminal.DumbTerminal = true;
    platform::Surroundings dumbSurroundings;
    dumbSurroundings.Terminal = true;
    dumbSurroundings.DumbTerminal = true;
    const std::string fpsRule = "a whole number of frames a second from 1 to 1000000, or unlimited";
    // Each message starts with the name the user wrote, the variable or the option. The fps cases
    // probe the edges of the rule: 0 and 1000001 lie just outside the range, 007 has leading
    // zeros, and Unlimited differs only in case. The two bytes of a UTF-8 letter are escaped one
    // by one, as \xc3\xa9.
    const Case cases[] = {
        {{},
         badVideo,
         false,
         "KALIDROME_VIDEO must be window, terminal or headless, not 'hologram'"},
        {{"--video=tv"}, {}, true, "--video must be window, terminal or headless, not 'tv'"},
        {{}, badFps, false, "KALIDROME_FPS must be " + fpsRule + ", not '12x'"},
        {{"--fps=0"}, {}, true, "--fps must be " + fpsRule + ", not '0'"},
        {{"--fps=-5"}, {}, true, "--fps must be " + fpsRule + ", not '-5'"},
        {{"--fps=1000001"}, {}, true, "--fps must be " + fpsRule + ", not '1000001'"},
        {{"--fps=007"}, {}, true, "--fps must be " + fpsRule + ", not '007'"},
        {{"--fps="}, {}, true, "--fps must be " + fpsRule + ", not ''"},
        {{"--fps=Unlimited"}, {}, true, "--fps must be " + fpsRule + ", not 'Unlimited'"},
        {{}, badScale, false, "KALIDROME_SCALE must be nearest, sharp or integer, not 'bicubic'"},
        {{"--scale=big"}, {}, true, "--scale must be nearest, sharp or integer, not 'big'"},
        {{}, badAspect, false, "KALIDROME_ASPECT must be 4:3 or square, not '16:9'"},
        {{"--aspect=5:6"}, {}, true, "--aspect must be 4:3 or square, not '5:6'"},
        {{"--screenshot-size=640x400"},
         {},
         true,
         "--screenshot-size must be 320x200 or 1600x1200, not '640x400'"},
        {{"--dir="}, {}, true, "--dir must name a folder, not ''"},
        // Whatever the value holds reaches the user's terminal only as printable text.
        {{},
         escapeVideo,
         false,
         "KALIDROME_VIDEO must be window, terminal or headless, not '\\x1b]0;pwned\\x07'"},
        {{},
         lineVideo,
         false,
         "KALIDROME_VIDEO must be window, terminal or headless, not 'a\\x0ab\\x0dc\\x7f\\'q\\\\'"},
        {{}, escapeFps, false, "KALIDROME_FPS must be " + fpsRule + ", not '1\\x1b[2J'"},
        {{"--fps=\xc3\xa9"}, {}, true, "--fps must be " + fpsRule + ", not '\\xc3\\xa9'"},
        {{},
         dumbTerminal,
         false,
         "the terminal frontend needs a terminal that can show it, and TERM is unset or dumb "
         "here; set TERM, or choose --video window or headless"},
        {{"--video=terminal"},
         dumbSurroundings,
         false,
         "the terminal frontend needs a terminal that can show it, and TERM is unset or dumb "
         "here; set TERM, or choose --video window or headless"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        const Outcome o = Choose(c.Words, c.Around);
        EXPECT_FALSE(o.Accepted);
        EXPECT_EQ(o.Problem.FromCommandLine, c.FromCommandLine);
        EXPECT_EQ(o.Problem.Message, c.Message);
    }
}

// A good option hides a bad variable of the same setting: it is never consulted.
TEST(WatchSettings, AnOptionHidesItsVariable) {
    platform::Surroundings around;
    around.VideoVariable = "hologram";
    around.FpsVariable = "fast";
    around.ScaleVariable = "bicubic";
    around.AspectVariable = "16:9";
    const Outcome o =
        Choose({"--video=headless", "--fps=9", "--scale=integer", "--aspect=square"}, around);
    // Any of the four variables would be refused if it were read, so acceptance alone shows that
    // none was.
    ASSERT_TRUE(o.Accepted) << o.Problem.Message;
    EXPECT_EQ(o.Settings.Fps, 9u);
}

} // namespace

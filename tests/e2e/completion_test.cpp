// The installed bash completions, as a user meets them: an interactive bash in a terminal under
// tmux with bash-completion loaded, finding each program's completion where it is installed,
// the Tab key pressed after a partly typed command line.
#include "tests/support/installed_copy.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tmux.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr char BashCompletion[] = "/usr/share/bash-completion/bash_completion";

// A bash on the installed programs in a folder holding a file of each kind the options take and a
// subfolder. Every candidate is listed at the first Tab, one line of the screen each.
class Completion : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(BashCompletion)) {
            FAIL() << "bash-completion is not installed (scripts/setup.sh test installs it)";
        }
        const std::string prefix = scratch_.PathOf("usr");
        ASSERT_TRUE(support::InstallBuildInto(prefix));
        const std::string work = scratch_.MakeDirectory("work");
        scratch_.MakeDirectory("work/frames");
        for (const char* file : {"turn.gif", "turn.mp4", "turn.webm", "turn.mkv", "notes.txt"}) {
            scratch_.WriteFile(std::string("work/") + file, "");
        }
        // Only what bash-completion itself needs: the completions are found through the data
        // folders, as on a system where the prefix is /usr or /usr/local.
        scratch_.WriteFile("rc", "source " + std::string(BashCompletion) +
                                     "\n"
                                     "export XDG_DATA_DIRS='" +
                                     prefix + "/share'\n" + "PATH='" + prefix +
                                     "/bin':$PATH\n"
                                     "bind 'set show-all-if-ambiguous on'\n"
                                     "bind 'set completion-query-items 0'\n"
                                     "bind 'set page-completions off'\n"
                                     "PS1='$ '\n"
                                     "cd '" +
                                     work + "'\n");
        pane_ = std::make_unique<support::TmuxPane>(
            100, 40,
            "env -u BASH_COMPLETION_USER_DIR HOME='" + scratch_.Path() +
                "' bash --noprofile --rcfile '" + scratch_.PathOf("rc") + "' -i");
        // tmux leaves out the spaces at the end of a row: the prompt shows as "$".
        ASSERT_TRUE(support::WaitFor([&] { return pane_->CaptureText().rfind("$\n", 0) == 0; }))
            << pane_->CaptureText();
    }

    // Types the line, presses Tab and returns the screen once it has settled: the line as
    // completed, or the candidates listed below it. The line is then cancelled and the screen
    // cleared for the next.
    std::string Complete(const std::string& typed) {
        pane_->SendKey(typed);
        std::string typedScreen;
        EXPECT_TRUE(support::WaitFor([&] {
            typedScreen = pane_->CaptureText();
            return FirstLine(typedScreen) == TrimmedEnd("$ " + typed);
        }));
        pane_->SendKey("Tab");
        std::string screen;
        std::string before;
        // Settled: changed by the Tab, then the same twice in a row, 50 ms apart.
        support::WaitFor(
            [&] {
                before = screen;
                screen = pane_->CaptureText();
                return screen != typedScreen && screen == before;
            },
            std::chrono::seconds(10));
        // Cancel the line, then clear the screen once bash shows its new prompt; a loaded machine
        // may take a while, and a Ctrl+L that came while bash was still busy is sent again.
        pane_->SendKey("C-c");
        int polls = 0;
        EXPECT_TRUE(support::WaitFor([&] {
            const std::string now = pane_->CaptureText();
            if (now.rfind("$\n", 0) == 0 && now.find_first_not_of("\n", 2) == std::string::npos) {
                return true;
            }
            if (polls++ % 20 == 0) {
                pane_->SendKey("C-l");
            }
            return false;
        })) << pane_->CaptureText();
        return screen;
    }

    // The words of a listing: the screen's lines other than the prompt's, which bash shows again
    // below the candidates.
    static std::set<std::string> Candidates(const std::string& screen) {
        std::set<std::string> words;
        std::istringstream lines(screen);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("$", 0) == 0) {
                continue;
            }
            std::istringstream in(line);
            for (std::string word; in >> word;) {
                words.insert(word);
            }
        }
        return words;
    }

    static std::string FirstLine(const std::string& screen) {
        return screen.substr(0, screen.find('\n'));
    }

    static std::string TrimmedEnd(std::string text) {
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        return text;
    }

    support::ScratchDir scratch_;
    std::unique_ptr<support::TmuxPane> pane_;
};

// A line that has one completion becomes it: an option that takes a value gets its '=' with no
// space after; a whole word gets its space.
TEST_F(Completion, AWordWithOneCompletionIsCompletedInTheLine) {
    struct Case {
        std::string Typed;
        std::string Line;
    };
    const Case cases[] = {
        {"kalidrome --vid", "$ kalidrome --video="},
        {"kalidrome --video=te", "$ kalidrome --video=terminal"},
        {"kalidrome --video te", "$ kalidrome --video terminal"},
        {"kalidrome --full", "$ kalidrome --fullscreen"},
        {"kalidrome --aspect=4", "$ kalidrome --aspect=4:3"},
        {"kalidrome --scale=sh", "$ kalidrome --scale=sharp"},
        {"kalidrome --screenshot-size=16", "$ kalidrome --screenshot-size=1600x1200"},
        {"kalidrome --dir ", "$ kalidrome --dir frames/"},
        {"kalidrome --print", "$ kalidrome --print-config"},
        {"kalidrome --no-f", "$ kalidrome --no-fullscreen"},
        {"kalidrome --con", "$ kalidrome --config="},
        {"kalidrome --config no", "$ kalidrome --config notes.txt"},
        {"kalidrome-record --qu", "$ kalidrome-record --quiet"},
        {"kalidrome-record --fr", "$ kalidrome-record --frames="},
        {"kalidrome-record --dir ", "$ kalidrome-record --dir frames/"},
        {"kalidrome-record --cpu=base", "$ kalidrome-record --cpu=baseline"},
        {"kalidrome-record --png ", "$ kalidrome-record --png frames/"},
        {"kalidrome-record --png-size 3", "$ kalidrome-record --png-size 320x200"},
        {"kalidrome-record --video-size 19", "$ kalidrome-record --video-size 1920x1400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        const std::string screen = Complete(c.Typed);
        EXPECT_EQ(FirstLine(screen), c.Line) << screen;
    }
}

// A word with several completions lists them all, and nothing else: values, or the files of the
// kind an output takes (and the folders on the way to them).
TEST_F(Completion, AWordWithSeveralCompletionsListsExactlyThem) {
    struct Case {
        std::string Typed;
        std::set<std::string> Listed;
    };
    const Case cases[] = {
        {"kalidrome --video=", {"window", "terminal", "headless"}},
        {"kalidrome --scale ", {"nearest", "sharp", "integer"}},
        {"kalidrome --aspect ", {"4:3", "square"}},
        {"kalidrome --fps=", {"unlimited", "display", "70"}},
        {"kalidrome --cpu ", {"baseline", "sse2", "avx2", "avx512"}},
        {"kalidrome --terminal=", {"auto", "kitty", "sixel", "sextants", "halves"}},
        {"kalidrome --no-", {"--no-fullscreen", "--no-config"}},
        {"kalidrome --config=",
         {"turn.gif", "turn.mp4", "turn.webm", "turn.mkv", "notes.txt", "frames/"}},
        {"kalidrome-record --gif=", {"turn.gif", "frames/"}},
        {"kalidrome-record --gif ", {"turn.gif", "frames/"}},
        {"kalidrome-record --video ", {"turn.mp4", "turn.webm", "turn.mkv", "frames/"}},
        {"kalidrome-record --digests ",
         {"turn.gif", "turn.mp4", "turn.webm", "turn.mkv", "notes.txt", "frames/"}},
        {"kalidrome-record --gif-size ", {"320x200", "1600x1200"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        const std::string screen = Complete(c.Typed);
        EXPECT_EQ(Candidates(screen), c.Listed) << screen;
    }
}

// Every option a program's --help names is offered after "--", so the completion cannot fall
// behind the command line.
TEST_F(Completion, EveryOptionOfTheHelpIsOffered) {
    for (const std::string program : {"kalidrome", "kalidrome-record"}) {
        SCOPED_TRACE(program);
        support::ProcessOptions help;
        help.Argv = {std::string(KALIDROME_BIN_DIR) + "/" + program, "--help"};
        const std::string text = support::RunProcess(help).Stdout;
        // The options are the lines of the help's list: indented, "-h, " before some names.
        std::set<std::string> options;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            size_t at = line.find_first_not_of(' ');
            if (at == 0 || at == std::string::npos) {
                continue;
            }
            if (line.compare(at, 1, "-") == 0 && line.compare(at + 2, 2, ", ") == 0) {
                at += 4;
            }
            if (line.compare(at, 2, "--") != 0 || at + 2 >= line.size() ||
                std::islower(static_cast<unsigned char>(line[at + 2])) == 0) {
                continue;
            }
            const size_t end = line.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
            options.insert(line.substr(at, end - at));
        }
        ASSERT_GE(options.size(), 5u) << text;
        std::set<std::string> offered;
        for (const std::string& word : Candidates(Complete(program + " --"))) {
            offered.insert(word.substr(0, word.find('=')));
        }
        for (const std::string& name : options) {
            EXPECT_TRUE(offered.count(name) == 1) << name << " is not offered";
        }
    }
}

} // namespace

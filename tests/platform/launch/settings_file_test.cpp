// The settings file: where it is looked for, its lines read into entries, and the files that are
// refused before or while they are read.
#include "platform/launch/settings_file.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::ReadSettingsFile;
using platform::ReadSettingsText;
using platform::SettingsFile;

using Variables = std::map<std::string, std::string>;

// Checks how a settings file turns into entries or into one problem text, in three stages: the
// default path is worked out from environment variables, text in memory is split into entries, and
// paths on disk are read or refused. The parsing cases need no disk, so the disk tests look mainly
// at what a path names. Several of those read a path both as the default and as named, because a
// missing file is a problem only when it was named. The lookup built here stands in for the
// process environment, so no test has to change real variables.
platform::Environment EnvironmentOf(const Variables& variables) {
    // The map is captured by reference and the returned pointers lead into its strings, so the map
    // must outlive the lookup and every pointer taken from it. A missing variable gives null while
    // an empty one gives "", which lets the cases tell unset from empty.
    return [&variables](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    };
}

TEST(SettingsFile, TheDefaultPathFollowsTheXdgRules) {
    struct Case {
        const char* Name;
        Variables Environment;
        // Empty when there is no default file to look for.
        std::string Path;
    };
    // Both variables count only when they hold an absolute path; a relative or empty
    // XDG_CONFIG_HOME falls through to HOME. Trailing slashes go before the rest is joined on, so
    // "/home/ada/conf//" gives one slash there, and "/" gives "/kalidrome/kalidrome.conf" with no
    // doubled slash.
    const Case cases[] = {
        {"XDG_CONFIG_HOME first",
         {{"XDG_CONFIG_HOME", "/home/ada/conf"}, {"HOME", "/home/ada"}},
         "/home/ada/conf/kalidrome/kalidrome.conf"},
        {"HOME's .config without it",
         {{"HOME", "/home/ada"}},
         "/home/ada/.config/kalidrome/kalidrome.conf"},
        {"an empty XDG_CONFIG_HOME is unset",
         {{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/ada"}},
         "/home/ada/.config/kalidrome/kalidrome.conf"},
        {"a relative XDG_CONFIG_HOME is ignored",
         {{"XDG_CONFIG_HOME", "conf"}, {"HOME", "/home/ada"}},
         "/home/ada/.config/kalidrome/kalidrome.conf"},
        {"a trailing slash is one folder",
         {{"XDG_CONFIG_HOME", "/home/ada/conf//"}},
         "/home/ada/conf/kalidrome/kalidrome.conf"},
        {"the root", {{"XDG_CONFIG_HOME", "/"}}, "/kalidrome/kalidrome.conf"},
        {"HOME unset: no default file", {}, ""},
        {"HOME empty: no default file", {{"HOME", ""}}, ""},
        {"HOME relative: no default file", {{"HOME", "ada"}}, ""},
        {"a relative XDG_CONFIG_HOME and no HOME", {{"XDG_CONFIG_HOME", "conf"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(platform::DefaultSettingsPath(EnvironmentOf(c.Environment)), c.Path);
    }
}

// "key=value@line" words, for cases to compare whole.
std::vector<std::string> EntriesOf(const SettingsFile& file) {
    std::vector<std::string> words;
    for (const platform::SettingsEntry& entry : file.Entries) {
        words.push_back(entry.Key + "=" + entry.Value + "@" + std::to_string(entry.Line));
    }
    return words;
}

TEST(SettingsFile, LinesBecomeEntriesOrTheProblemOfTheirLine) {
    struct Case {
        const char* Name;
        std::string Text;
        std::vector<std::string> Entries;
        // Left out by the cases that expect no problem.
        std::string Problem = "";
    };
    // "fps = " takes 6 bytes, so with this value the line has exactly 512, the most allowed. The
    // case that adds one more x reaches 513 and is refused.
    const std::string longValue(platform::SettingsLineLimit - 6, 'x');
    // A problem leaves no entries at all, not even those of good lines before it, as "fps = 60"
    // ahead of "fullscreen" shows. A # opens a comment after a blank or right at the start of a
    // value, so "aspect=#none" has an empty value. Some literals are split because an escape would
    // otherwise swallow the next character: \xbf would take the f of fps, and \0 the following 0.
    // Texts with a NUL pass their length, 10 or 4, since a plain literal would end at the NUL.
    const Case cases[] = {
        {"empty", "", {}},
        {"one line", "fps = 60\n", {"fps=60@1"}},
        {"no newline at the end", "fps=60", {"fps=60@1"}},
        {"blanks around key and value",
         " \t scale\t=  sharp \t\nvideo=window\n",
         {"scale=sharp@1", "video=window@2"}},
        {"comments and blank lines",
         "# my settings\n\n   # indented\n\t\nfps = 30\n#fps = 40\n",
         {"fps=30@5"}},
        {"CRLF line ends", "fps = 60\r\nscale = sharp\r\n", {"fps=60@1", "scale=sharp@2"}},
        {"a byte-order mark at the start",
         "\xef\xbb\xbf"
         "fps = 60\n",
         {"fps=60@1"}},
        {"a # after a blank begins a comment",
         "fps = 60 # smooth\nscale=sharp\t#\naspect=#none\n",
         {"fps=60@1", "scale=sharp@2", "aspect=@3"}},
        {"a # inside a word belongs to it", "fps = 60#x # y\n", {"fps=60#x@1"}},
        {"a value may hold '='", "a = b = c\n", {"a=b = c@1"}},
        {"an empty value stays an entry", "fps =\n", {"fps=@1"}},
        {"every line kept, repeats too", "fps=1\nfps=2\n", {"fps=1@1", "fps=2@2"}},
        {"the longest line", "fps = " + longValue + "\n", {"fps=" + longValue + "@1"}},
        {"bytes of another encoding pass to the value",
         "aspect = \xff\xc3\xa9\n",
         {"aspect=\xff\xc3\xa9@1"}},
        {"a line without '='",
         "fps = 60\nfullscreen\n",
         {},
         "k.conf:2: 'fullscreen' is not a setting; write it as key = value"},
        {"no key", "= 60\n", {}, "k.conf:1: no key before '='; write the setting as key = value"},
        {"a NUL byte",
         std::string("fps = 6\0"
                     "0\n",
                     10),
         {},
         "k.conf:1: holds a NUL byte; a settings file is text"},
        {"a NUL byte in a comment",
         std::string("# \0\n", 4),
         {},
         "k.conf:1: holds a NUL byte; a settings file is text"},
        {"a line too long",
         "\n\nfps = " + longValue + "x\n",
         {},
         "k.conf:3: the line is 513 bytes long, more than any setting takes (512 at most)"},
        {"a terminal's escapes are written as escapes",
         "\x1b]0;pwned\x07\n",
         {},
         "k.conf:1: '\\x1b]0;pwned\\x07' is not a setting; write it as key = value"},
        {"a lone CR is no line end", "fps = 60\rscale = sharp\r", {"fps=60\rscale = sharp@1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const SettingsFile file = ReadSettingsText(c.Text, "k.conf");
        EXPECT_TRUE(file.Found);
        EXPECT_EQ(file.Path, "k.conf");
        EXPECT_EQ(file.Problem, c.Problem);
        EXPECT_EQ(EntriesOf(file), c.Entries);
    }
}

TEST(SettingsFile, AProblemNamesThePathWithItsBytesEscaped) {
    // The text has no '=', which forces a problem that quotes the path. Written raw, the bytes
    // \x1b[2J would clear the terminal showing the message.
    const SettingsFile file = ReadSettingsText("x\n", "/tmp/\x1b[2J/k\xff.conf");
    EXPECT_EQ(file.Problem,
              "/tmp/\\x1b[2J/k\\xff.conf:1: 'x' is not a setting; write it as key = value");
}

TEST(SettingsFile, ARegularFileIsRead) {
    support::ScratchDir scratch;
    const std::string path = scratch.WriteFile("k.conf", "# mine\nfps = 60\r\n");
    for (const bool named : {false, true}) {
        const SettingsFile file = ReadSettingsFile(path, named);
        EXPECT_TRUE(file.Found);
        EXPECT_EQ(file.Problem, "");
        EXPECT_EQ(EntriesOf(file), std::vector<std::string>{"fps=60@2"});
    }
    // Through a link too, as most people keep dotfiles.
    const std::string link = scratch.PathOf("link.conf");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    EXPECT_EQ(EntriesOf(ReadSettingsFile(link, false)), std::vector<std::string>{"fps=60@2"});
}

TEST(SettingsFile, AMissingDefaultFileIsNoProblemAMissingNamedOneIs) {
    support::ScratchDir scratch;
    // The folder "none" is not there either, so the default may lack its whole folder without a
    // problem.
    const std::string missing = scratch.PathOf("none/kalidrome.conf");
    const SettingsFile absent = ReadSettingsFile(missing, false);
    EXPECT_FALSE(absent.Found);
    EXPECT_EQ(absent.Problem, "");
    EXPECT_EQ(absent.Path, missing);
    // A file where the folder should be names nothing, too.
    scratch.WriteFile("plain", "");
    EXPECT_EQ(ReadSettingsFile(scratch.PathOf("plain/kalidrome.conf"), false).Problem, "");

    EXPECT_EQ(ReadSettingsFile(missing, true).Problem,
              "cannot read the settings file '" + missing + "': No such file or directory");
    EXPECT_EQ(ReadSettingsFile(scratch.PathOf("plain/k.conf"), true).Problem,
              "cannot read the settings file '" + scratch.PathOf("plain/k.conf") +
                  "': Not a directory");
}

// Whether named or the default, these are problems: a file is there, and it is not one to read.
TEST(SettingsFile, WhatIsNoSettingsFileIsRefusedWithoutWaitingOrReadingWithoutEnd) {
    support::ScratchDir scratch;
    const std::string folder = scratch.MakeDirectory("folder");
    const std::string fifo = scratch.PathOf("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string loop = scratch.PathOf("loop");
    // Two links that point at each other, so following either one never reaches a file.
    ASSERT_EQ(symlink(scratch.PathOf("loop2").c_str(), loop.c_str()), 0);
    ASSERT_EQ(symlink(loop.c_str(), scratch.PathOf("loop2").c_str()), 0);
    // Opening such a link fails with the same error as a missing file, yet it is a problem even as
    // the default: the link itself is there.
    const std::string dangling = scratch.PathOf("dangling");
    ASSERT_EQ(symlink(scratch.PathOf("gone").c_str(), dangling.c_str()), 0);
    // One byte over the limit and all of it a comment, so nothing but the size can be the reason
    // for refusal.
    const std::string huge =
        scratch.WriteFile("huge", std::string(platform::SettingsFileLimit + 1, '#'));

    struct Case {
        std::string Path;
        std::string Why;
    };
    const Case cases[] = {
        {folder, "it is a folder"},
        {fifo, "it is a named pipe (only a regular file is read)"},
        {"/dev/zero", "it is a device (only a regular file is read)"},
        {"/dev/null", "it is a device (only a regular file is read)"},
        {loop, "Too many levels of symbolic links"},
        {dangling, "it is a link to nothing"},
        {huge, "it is larger than 64 KiB, more than a settings file holds"},
    };
    for (const Case& c : cases) {
        for (const bool named : {false, true}) {
            SCOPED_TRACE(c.Path + (named ? " named" : " as the default"));
            const auto start = std::chrono::steady_clock::now();
            const SettingsFile file = ReadSettingsFile(c.Path, named);
            EXPECT_EQ(file.Problem, "cannot read the settings file '" + c.Path + "': " + c.Why);
            EXPECT_TRUE(file.Entries.empty());
            // The pipe has no writer: an open or a read that waited for one would hang here.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        }
    }
}

TEST(SettingsFile, AFileAtTheLimitIsReadWhole) {
    support::ScratchDir scratch;
    const std::string head = "fps = 60\n";
    const std::string tail = "\nscale=sharp";
    // The middle line is 65536 - 9 - 12 = 65515 bytes of '#', far beyond 512, so the line limit
    // does not apply to comments. The last setting ends at the final byte without a newline; a
    // read that stopped short would cut its value.
    const std::string text =
        head + std::string(platform::SettingsFileLimit - head.size() - tail.size(), '#') + tail;
    ASSERT_EQ(text.size(), platform::SettingsFileLimit);
    const SettingsFile file = ReadSettingsFile(scratch.WriteFile("k.conf", text), true);
    EXPECT_EQ(file.Problem, "");
    EXPECT_EQ(EntriesOf(file), (std::vector<std::string>{"fps=60@1", "scale=sharp@3"}));
}

// The problem of reading path as the given user, from a child that takes on that user when the
// test runs as root (root reads every file whatever its permissions).
std::string ProblemReadingAs(const std::string& path, bool named, uid_t user) {
    int out[2];
    if (pipe(out) != 0) {
        return "no pipe";
    }
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        // The group has to change first: once setuid has given up root, setgid would be refused.
        if (geteuid() != user && (setgid(user) != 0 || setuid(user) != 0)) {
            // _exit skips the exit handlers and buffered output that the child copied from the
            // test process.
            _exit(2);
        }
        const std::string problem = ReadSettingsFile(path, named).Problem;
        // No problem means zero bytes written, which counts as success and reaches the parent as
        // an empty string.
        const bool written =
            write(out[1], problem.data(), problem.size()) == static_cast<ssize_t>(problem.size());
        _exit(written ? 0 : 3);
    }
    // The read loop ends when no write end is open, so the parent's own copy must be closed or it
    // would wait forever.
    close(out[1]);
    std::string problem;
    char buffer[512];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) {
        problem.append(buffer, static_cast<size_t>(got));
    }
    close(out[0]);
    int status = 0;
    // Waiting comes after the pipe is drained, so the child cannot be stuck writing while the
    // parent waits for it.
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // A text of its own, so that a failed child is not taken for a read without a problem.
        return "the child failed";
    }
    return problem;
}

TEST(SettingsFile, AFileThatCannotBeReadIsAProblemEvenAsTheDefault) {
    // As root, the read is made by nobody (65534), as Debian names that user.
    const uid_t user = geteuid() == 0 ? 65534 : geteuid();
    support::ScratchDir scratch;
    // The other user must be able to pass through the scratch folder, or the denial would come
    // from there and not from the file.
    ASSERT_EQ(chmod(scratch.Path().c_str(), 0755), 0);
    const std::string path = scratch.WriteFile("k.conf", "fps = 60\n");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    if (geteuid() == 0) {
        // Makes the reader the file's owner, as in a run without root; with mode 0 the owner is
        // denied too.
        ASSERT_EQ(chown(path.c_str(), user, user), 0);
    }
    for (const bool named : {false, true}) {
        EXPECT_EQ(ProblemReadingAs(path, named, user),
                  "cannot read the settings file '" + path + "': Permission denied");
    }
    // A folder on the way that cannot be searched, likewise.
    const std::string closed = scratch.MakeDirectory("closed");
    ASSERT_EQ(chmod(closed.c_str(), 0), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(closed.c_str(), user, user), 0);
    }
    EXPECT_EQ(ProblemReadingAs(closed + "/k.conf", false, user),
              "cannot read the settings file '" + closed + "/k.conf': Permission denied");
    // Mode 0 would keep a user other than root from listing the folder, which removing a tree
    // needs.
    ASSERT_EQ(chmod(closed.c_str(), 0700), 0);
}

} // namespace

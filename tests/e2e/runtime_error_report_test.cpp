// The fatal-error report as a user meets it: the built demo stopped by a bad mesh file, its number,
// its exit status, and locations that addr2line resolves to the routines and the loader's tests.
#include "app/mesh.h"
#include "app/mesh_file.h"
#include "tests/support/process.h"
#include "tests/support/runtime_report.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// What addr2line makes of each code offset in the program: its lines of output, innermost
// inlined routine first, for every address in turn.
std::vector<std::vector<std::string>> ResolveInProgram(const std::vector<uint32_t>& offsets) {
    support::ProcessOptions addr2line;
    addr2line.Argv = {
        "/usr/bin/addr2line", "-f", "-i", "-C", "-a", "-e", KALIDROME_PROGRAM_DIR "/kalidrome"};
    for (const uint32_t offset : offsets) {
        addr2line.Argv.push_back("0x" + Hex8(offset));
    }
    const support::ProcessResult result = support::RunProcess(addr2line);
    EXPECT_EQ(result.ExitStatus, 0) << result.Stderr;
    // -a starts the answer for each address with the address itself.
    std::vector<std::vector<std::string>> answers;
    std::istringstream output(result.Stdout);
    for (std::string line; std::getline(output, line);) {
        if (line.starts_with("0x")) {
            answers.emplace_back();
        } else if (!answers.empty()) {
            answers.back().push_back(line);
        }
    }
    return answers;
}

// The built demo, run as a user runs it, in a directory of the test's making.
class RuntimeErrorProgram : public testing::Test {
protected:
    static support::ProcessResult RunDemoIn(const support::ScratchDir& directory) {
        support::ProcessOptions options;
        options.Argv = {KALIDROME_BIN_DIR "/kalidrome"};
        options.Environment = {{"KALIDROME_VIDEO", "headless"}, {"KALIDROME_FPS", std::nullopt}};
        options.WorkingDirectory = directory.Path();
        return support::RunProcess(options);
    }
    support::ProcessResult RunDemo() const {
        return RunDemoIn(scratch_);
    }

    // The report's shape: the number and the location, the location again, a traceback of at
    // least one line, and the empty line; nothing else on standard output.
    static void ExpectReport(const support::ProcessResult& result, int number) {
        EXPECT_EQ(result.ExitStatus, number % 256) << result.Stderr;
        EXPECT_TRUE(result.Stdout.starts_with("Runtime error " + std::to_string(number) + " at 0x"))
            << result.Stdout;
        const auto report = support::ParseRuntimeReport(result.Stdout);
        ASSERT_TRUE(report) << result.Stdout;
        EXPECT_EQ(report->Number, static_cast<uint32_t>(number));
    }

    support::ScratchDir scratch_;
};

// What each kind of bad mesh file makes of the run: the report's number, and on standard error
// one line after it when the file could not be opened, saying where the run looked (here, then
// where an installed program would find its mesh: share/kalidrome beside bin/, absent from a build
// tree), and nothing for a file that opened.
TEST_F(RuntimeErrorProgram, ABadMeshFileStopsWithItsNumber) {
    std::string badToken;
    for (int n = 0; n < 42; ++n) {
        badToken += std::to_string(n) + (n == 20 ? " 1.0 2,0 3.0\n" : " 1.0 2.0 3.0\n");
    }
    enum class Setup { Missing, Empty, Directory, BadToken };
    struct Case {
        const char* name;
        Setup setup;
        int number;
        std::string why; // why the file did not open; empty when it did
    };
    const Case cases[] = {
        {"a missing file", Setup::Missing, 2, "not found"},
        {"an empty file", Setup::Empty, 106, ""},
        {"a directory of the name", Setup::Directory, 5, "access denied, or it is a folder"},
        {"a bad token in the middle", Setup::BadToken, 106, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const support::ScratchDir directory;
        if (c.setup == Setup::Empty) {
            directory.WriteFile(app::MeshFileName, "");
        } else if (c.setup == Setup::Directory) {
            directory.MakeDirectory(app::MeshFileName);
        } else if (c.setup == Setup::BadToken) {
            directory.WriteFile(app::MeshFileName, badToken);
        }
        const support::ProcessResult result = RunDemoIn(directory);
        ExpectReport(result, c.number);
        // Only a folder without the entry sends the run on to the installed one's place.
        const std::string lookedIn =
            "'" + directory.Path() + "'" +
            (c.setup == Setup::Missing ? " and then '" KALIDROME_BUILD_DIR "/share/kalidrome'"
                                       : "");
        EXPECT_EQ(result.Stderr, c.why.empty() ? ""
                                               : "kalidrome: kalidrome.vrx could not be opened (" +
                                                     c.why + "): looked in " + lookedIn +
                                                     "; --dir=FOLDER runs on the one in FOLDER\n");
    }
}

// Locations are offsets into the module, so the report is the same on every run whatever the
// load address, and addr2line finds the routines in the program file.
TEST_F(RuntimeErrorProgram, TheReportIsTheSameEveryRunAndResolvesToTheRoutines) {
    const support::ProcessResult first = RunDemo();
    const support::ProcessResult second = RunDemo();
    ASSERT_EQ(first.ExitStatus, 2);
    EXPECT_EQ(first.Stdout, second.Stdout);

    const auto report = support::ParseRuntimeReport(first.Stdout);
    ASSERT_TRUE(report) << first.Stdout;
    ASSERT_GE(report->Traceback.size(), 2u);
    // The failed test is in LoadMesh; LoadMesh returns into the driver, the driver into main.
    // A return address is the instruction after a call, so the one before it is looked up.
    const uint32_t addresses[] = {report->Location - 1, report->Traceback[0] - 1,
                                  report->Traceback[1] - 1};
    support::ProcessOptions addr2line;
    addr2line.Argv = {"/usr/bin/addr2line", "-f", "-C", "-e", KALIDROME_PROGRAM_DIR "/kalidrome"};
    for (const uint32_t address : addresses) {
        addr2line.Argv.push_back("0x" + Hex8(address));
    }
    const support::ProcessResult names = support::RunProcess(addr2line);
    ASSERT_EQ(names.ExitStatus, 0) << names.Stderr;
    std::vector<std::string> functions;
    std::istringstream output(names.Stdout);
    for (std::string function, place;
         std::getline(output, function) && std::getline(output, place);) {
        functions.push_back(function);
    }
    ASSERT_EQ(functions.size(), 3u) << names.Stdout;
    EXPECT_NE(functions[0].find("LoadMesh"), std::string::npos) << names.Stdout;
    EXPECT_EQ(functions[1], "app::RunDemo()") << names.Stdout;
    EXPECT_EQ(functions[2], "main") << names.Stdout;
}

// Whether the build puts line information into the programs, for addr2line to read.
#ifdef KALIDROME_LINE_INFO
constexpr bool ProgramHasLines = true;
#else
constexpr bool ProgramHasLines = false;
#endif

// Every test of the loader, in the order the loader makes them.
enum class LoaderTest {
    Open,
    Index,
    IndexRange,
    X,
    XRange,
    Y,
    YRange,
    ZAndLineSkip,
    ZRange,
    FaceValue1,
    Corner1,
    FaceValue2,
    Corner2,
    FaceValue3,
    Corner3,
    FaceValue4,
    FaceValue5,
    FaceValue6,
};

// The routine that makes each kind of test: the error number's, the vertex index range's, or the
// coordinate's.
const char* TestRoutineOf(LoaderTest test) {
    switch (test) {
    case LoaderTest::IndexRange:
    case LoaderTest::Corner1:
    case LoaderTest::Corner2:
    case LoaderTest::Corner3:
        return "TestVertexIndex";
    case LoaderTest::XRange:
    case LoaderTest::YRange:
    case LoaderTest::ZRange:
        return "TestCoordinate";
    default:
        return "TestErrorNumber";
    }
}

// A well-formed mesh but for one token: the token at place field of vertex record or face record
// `record` is replaced, or, when the replacement is null, the file ends just before it.
std::string DamagedMesh(bool face, int record, int field, const char* replacement) {
    std::vector<std::vector<std::string>> records;
    for (int n = 0; n < app::VertexCount; ++n) {
        records.push_back({std::to_string(n), "1.5", "-2.5", "0.25"});
    }
    for (int f = 0; f < app::FaceCount; ++f) {
        records.push_back(
            {std::to_string(f % 40), std::to_string(f % 40 + 1), "41", "7", "8", "9"});
    }
    const size_t damaged = static_cast<size_t>(face ? app::VertexCount + record : record);
    std::string text;
    for (size_t r = 0; r < records.size(); ++r) {
        for (size_t i = 0; i < records[r].size(); ++i) {
            if (r == damaged && static_cast<int>(i) == field) {
                if (replacement == nullptr) {
                    return text;
                }
                records[r][i] = replacement;
            }
            text += records[r][i] + (i + 1 < records[r].size() ? " " : "\n");
        }
    }
    return text;
}

// Each test of the loader stops at a location of its own, the same whichever record fails it and
// however the value fails, and addr2line on the location's previous byte names the test's line.
TEST_F(RuntimeErrorProgram, EveryTestOfTheLoaderHasALocationOfItsOwn) {
    // A null token ends the file just before the value.
    enum class Setup { Missing, Directory, VertexRecord, FaceRecord };
    struct Case {
        LoaderTest test;
        int number;
        Setup setup;
        int record = 0;
        int field = 0;
        const char* token = nullptr;
    };
    constexpr Setup V = Setup::VertexRecord;
    constexpr Setup F = Setup::FaceRecord;
    const Case cases[] = {
        {LoaderTest::Open, 2, Setup::Missing},
        {LoaderTest::Open, 5, Setup::Directory},
        {LoaderTest::Index, 106, V, 0, 0, "1.0"},
        {LoaderTest::Index, 106, V, 41, 0, "7,"},
        {LoaderTest::Index, 106, V, 20, 0, nullptr},
        {LoaderTest::IndexRange, 201, V, 0, 0, "42"},
        {LoaderTest::IndexRange, 201, V, 33, 0, "-1"},
        {LoaderTest::X, 106, V, 0, 1, "1,5"},
        {LoaderTest::X, 106, V, 41, 1, nullptr},
        {LoaderTest::XRange, 205, V, 1, 1, "1e999"},
        {LoaderTest::XRange, 205, V, 40, 1, "-1e39"},
        {LoaderTest::Y, 106, V, 0, 2, "e5"},
        {LoaderTest::Y, 106, V, 25, 2, nullptr},
        {LoaderTest::YRange, 205, V, 2, 2, "1e999"},
        {LoaderTest::YRange, 205, V, 39, 2, "4e38"},
        {LoaderTest::ZAndLineSkip, 106, V, 0, 3, "."},
        {LoaderTest::ZAndLineSkip, 106, V, 41, 3, nullptr},
        {LoaderTest::ZRange, 205, V, 3, 3, "1e999"},
        {LoaderTest::ZRange, 205, V, 38, 3, "-4e38"},
        {LoaderTest::FaceValue1, 106, F, 0, 0, "1.0"},
        {LoaderTest::FaceValue1, 106, F, 79, 0, nullptr},
        {LoaderTest::Corner1, 201, F, 0, 0, "42"},
        {LoaderTest::Corner1, 201, F, 64, 0, "-1"},
        {LoaderTest::FaceValue2, 106, F, 0, 1, "x"},
        {LoaderTest::FaceValue2, 106, F, 50, 1, nullptr},
        {LoaderTest::Corner2, 201, F, 1, 1, "$FFFF"},
        {LoaderTest::Corner2, 201, F, 79, 1, "65578"},
        {LoaderTest::FaceValue3, 106, F, 0, 2, "2147483648"},
        {LoaderTest::FaceValue3, 106, F, 13, 2, nullptr},
        {LoaderTest::Corner3, 201, F, 2, 2, "100"},
        {LoaderTest::Corner3, 201, F, 78, 2, "%101010"},
        {LoaderTest::FaceValue4, 106, F, 0, 3, "+"},
        {LoaderTest::FaceValue4, 106, F, 79, 3, nullptr},
        {LoaderTest::FaceValue5, 106, F, 0, 4, "\x1a"},
        {LoaderTest::FaceValue5, 106, F, 40, 4, nullptr},
        {LoaderTest::FaceValue6, 106, F, 0, 5, "$"},
        {LoaderTest::FaceValue6, 106, F, 79, 5, nullptr},
    };
    std::map<LoaderTest, uint32_t> locations;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "test " << static_cast<int>(c.test) << ", record "
                                        << c.record << ", field " << c.field);
        const support::ScratchDir directory;
        if (c.setup == Setup::Directory) {
            directory.MakeDirectory(app::MeshFileName);
        } else if (c.setup == V || c.setup == F) {
            directory.WriteFile(app::MeshFileName,
                                DamagedMesh(c.setup == F, c.record, c.field, c.token));
        }
        const support::ProcessResult result = RunDemoIn(directory);
        ExpectReport(result, c.number);
        const auto report = support::ParseRuntimeReport(result.Stdout);
        ASSERT_TRUE(report);
        const auto [known, first] = locations.emplace(c.test, report->Location);
        EXPECT_EQ(report->Location, known->second) << "the same test reports another location";
    }

    std::set<uint32_t> distinct;
    std::vector<uint32_t> tests;
    for (const auto& [test, location] : locations) {
        distinct.insert(location);
        tests.push_back(location - 1);
    }
    EXPECT_EQ(distinct.size(), locations.size()) << "two tests share a location";

    // The outermost routine of each location is LoadMesh; where the program carries its lines,
    // that routine's line is the test's own, and the lines follow the order of the tests.
    const std::vector<std::vector<std::string>> answers = ResolveInProgram(tests);
    ASSERT_EQ(answers.size(), tests.size());
    int previousLine = 0;
    auto test = locations.begin();
    for (const std::vector<std::string>& answer : answers) {
        SCOPED_TRACE(testing::Message() << "test " << static_cast<int>(test->first));
        ASSERT_GE(answer.size(), 2u);
        const std::string& function = answer[answer.size() - 2];
        const std::string& place = answer.back();
        EXPECT_EQ(function, "app::LoadMesh()");
        if (!ProgramHasLines) {
            ++test;
            continue;
        }
        const size_t colon = place.rfind(':');
        ASSERT_NE(colon, std::string::npos) << place;
        const std::string file = place.substr(0, colon);
        const int line = std::atoi(place.c_str() + colon + 1);
        EXPECT_TRUE(file.ends_with("app/mesh_file.cpp")) << place;
        EXPECT_GT(line, previousLine) << place;
        previousLine = line;
        std::ifstream source(file);
        std::string text;
        for (int i = 0; i < line && std::getline(source, text); ++i) {
        }
        EXPECT_NE(text.find(TestRoutineOf(test->first)), std::string::npos)
            << place << ": " << text;
        ++test;
    }
}

} // namespace

// The mesh loader on small files: layouts that load the same, and every way a file is refused.
#include "app/mesh_file.h"

#include "app/mesh.h"
#include "platform/pc/runtime_start.h"
#include "tests/support/fatal_stop.h"
#include "tests/support/runtime_report.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;
using app::Faces;
using app::MeshInput;
using app::Vertices;

// Vertex n is (n + 0.25, -2.5 n, n / 8), exact in binary; face f names three vertices and carries
// three further integers.
double ExpectedX(int n) {
    return n + 0.25;
}
double ExpectedY(int n) {
    return -2.5 * n;
}
double ExpectedZ(int n) {
    return n / 8.0;
}
// The different steps spread the corners over the vertices, and the remainder keeps them in range:
// face 5 names 5, 5 * 7 + 1 = 36 and (5 * 13 + 2) % 42 = 25.
int FaceCorner(int f, int corner) {
    const int steps[3] = {1, 7, 13};
    return (f * steps[corner] + corner) % app::VertexCount;
}

std::string VertexValues(int n) {
    char text[96];
    // Two decimals hold the quarters and halves exactly and three hold the eighths, so reading the
    // text back gives the very same doubles: vertex 3 is "3.25 -7.50 0.375".
    std::snprintf(text, sizeof text, "%.2f %.2f %.3f", ExpectedX(n), ExpectedY(n), ExpectedZ(n));
    return text;
}

std::string FaceValues(int f) {
    // Face 5 becomes "5 36 25 5 -5 70005". The further integers include a negative one and one
    // beyond 16 bits, which would not do as vertex indices.
    return std::to_string(FaceCorner(f, 0)) + " " + std::to_string(FaceCorner(f, 1)) + " " +
           std::to_string(FaceCorner(f, 2)) + " " + std::to_string(f) + " -" + std::to_string(f) +
           " " + std::to_string(70000 + f);
}

// The ways a well-formed file can be laid out.
struct Layout {
    std::string LineEnd = "\n";
    bool FourLinesPerVertex = false;
    bool Remarks = false;
    bool FacesOnOneLine = false;
    bool FinalLineEnd = true;
    std::string Blank = " ";
    std::string Trailer;

    // Each setter changes this layout and returns it, so calls chain on a temporary. The case
    // table copies the result; a reference kept from such a chain would dangle.
    Layout& Ending(std::string end) {
        LineEnd = std::move(end);
        return *this;
    }
    Layout& FourLines() {
        FourLinesPerVertex = true;
        return *this;
    }
    Layout& WithRemarks() {
        Remarks = true;
        return *this;
    }
    Layout& OneFaceLine() {
        FacesOnOneLine = true;
        return *this;
    }
    Layout& NoFinalLineEnd() {
        FinalLineEnd = false;
        return *this;
    }
    Layout& Blanks(std::string blank) {
        Blank = std::move(blank);
        return *this;
    }
    Layout& Then(std::string trailer) {
        Trailer = std::move(trailer);
        return *this;
    }
};

// The search goes on after the inserted text, so a replacement that itself contains from, such as
// a run of blanks for one blank, is not replaced again without end. from must not be empty, since
// it would be found at every position.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string MeshText(const Layout& layout) {
    std::string text;
    for (int n = 0; n < app::VertexCount; ++n) {
        std::string record = std::to_string(n) + " " + VertexValues(n);
        if (layout.FourLinesPerVertex) {
            // This uses up the blanks between the four values, so the replacement by Blank below
            // finds none left: FourLinesPerVertex takes precedence over Blank within vertex
            // records.
            record = Replace(record, " ", layout.LineEnd);
        }
        text += Replace(record, " ", layout.Blank);
        if (layout.Remarks && n % 5 == 0) {
            // The remark holds digits, a comma and a Ctrl-Z, things that would upset the load if
            // they were read as values instead of being skipped with the rest of the line.
            text += "   { remark: 1 2 3, ; $ % \x1a\f }";
        }
        text += layout.LineEnd;
    }
    for (int f = 0; f < app::FaceCount; ++f) {
        text += Replace(FaceValues(f), " ", layout.Blank);
        // The last face gets no separator here, so FinalLineEnd alone decides how the text ends
        // before the trailer.
        if (f + 1 < app::FaceCount) {
            text += layout.FacesOnOneLine ? layout.Blank : layout.LineEnd;
        }
    }
    if (layout.FinalLineEnd) {
        text += layout.LineEnd;
    }
    return text + layout.Trailer;
}

std::string WellFormedMesh() {
    return MeshText(Layout{});
}

// A set error number would turn the next operations into no-ops, and a mesh left from an earlier
// load could pass for a fresh one, so both are cleared together with the input's state.
void ResetLoader() {
    app::ErrorNumber = 0;
    MeshInput = {};
    std::memset(Vertices, 0, sizeof Vertices);
    std::memset(Faces, 0, sizeof Faces);
}

class MeshFileTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::StartRuntime();
    }

    void SetUp() override {
        ResetLoader();
    }

    void TearDown() override {
        // LoadMesh leaves its file open and many tests end that way. Closing is tried only on an
        // open file, since closing one that is not open is an error.
        if (MeshInput.IsOpen) {
            app::CloseMeshFile(MeshInput);
        }
        ResetLoader();
    }

    // Loads the text as kalidrome.vrx from a scratch directory; a fatal stop comes back here.
    support::StopOutcome Load(const std::string& text) {
        scratch_.WriteFile(app::MeshFileName, text);
        // LoadMesh takes no path and finds the file by its bare name, so the working directory has
        // to be the scratch directory for the whole call.
        const support::WorkingDirectory inScratch(scratch_.Path());
        return support::RunCatchingExit(app::LoadMesh);
    }

    // Opens a file of the text for the text-input operations.
    void Open(const std::string& text) {
        app::OpenMeshFile(MeshInput, scratch_.WriteFile("input.txt", text).c_str());
        // A failed ASSERT in a helper returns from the helper only; the calling test is marked as
        // failed but runs on.
        ASSERT_EQ(app::ErrorNumber, 0);
    }

    static void ExpectMesh() {
        for (int n = 0; n < app::VertexCount; ++n) {
            SCOPED_TRACE(n);
            // Exact comparison is right here, because every coordinate was chosen to be exact both
            // in its decimal text and in binary.
            EXPECT_EQ(Vertices[n].ModelX, ExpectedX(n));
            EXPECT_EQ(Vertices[n].ModelY, ExpectedY(n));
            EXPECT_EQ(Vertices[n].ModelZ, ExpectedZ(n));
            // ResetLoader left these fields at zero, and loading must not touch them: it fills in
            // the model coordinates only.
            EXPECT_EQ(Vertices[n].RotatedX, 0.0);
            EXPECT_EQ(Vertices[n].AngleX, 0);
        }
        for (int f = 0; f < app::FaceCount; ++f) {
            SCOPED_TRACE(f);
            EXPECT_EQ(Faces[f].IndexA, FaceCorner(f, 0));
            EXPECT_EQ(Faces[f].IndexB, FaceCorner(f, 1));
            EXPECT_EQ(Faces[f].IndexC, FaceCorner(f, 2));
        }
    }

    support::ScratchDir scratch_;
};

TEST_F(MeshFileTest, LoadsEveryLayoutTheSame) {
    struct Case {
        const char* name;
        Layout layout;
    };
    // The layouts differ only in what stands between and after the values. LF CR counts as two
    // line ends, so the CR is left over and passes as a blank before the next record. Whatever
    // follows the last face value, even a NUL byte, is never read as part of the mesh.
    const Case cases[] = {
        {"one record per line", Layout()},
        {"CR LF", Layout().Ending("\r\n")},
        {"CR alone", Layout().Ending("\r")},
        {"LF CR", Layout().Ending("\n\r")},
        {"four lines per vertex record", Layout().FourLines()},
        {"four lines, CR LF", Layout().Ending("\r\n").FourLines()},
        {"remarks after z", Layout().WithRemarks()},
        {"remarks after z, CR", Layout().Ending("\r").WithRemarks()},
        {"all faces on one line", Layout().OneFaceLine()},
        {"tabs and runs of blanks", Layout().Blanks(" \t  \t")},
        {"no line end at the end", Layout().NoFinalLineEnd()},
        {"no line end at the end, CR LF", Layout().Ending("\r\n").NoFinalLineEnd()},
        {"Ctrl-Z after the last value", Layout().NoFinalLineEnd().Then(" \x1a")},
        {"Ctrl-Z after the last line end", Layout().Then("\x1a")},
        {"anything after the last face value", Layout().Then("12 x,y; \x1a\x1a\0 junk"s)},
        {"more faces than read", Layout().Then("1 2 3 4 5 6\n1 2 3 4 5 6\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a load that stored nothing would still find the previous case's mesh and
        // pass.
        ResetLoader();
        const support::StopOutcome outcome = Load(MeshText(c.layout));
        ASSERT_FALSE(outcome.Stopped) << outcome.Stdout;
        EXPECT_EQ(outcome.Stdout, "");
        EXPECT_TRUE(MeshInput.IsOpen);
        ExpectMesh();
        app::CloseMesh();
        EXPECT_FALSE(MeshInput.IsOpen);
    }
}

// Whatever the offset of the records in the file, tokens and line ends that straddle a refill of
// the 256-byte buffer read the same.
TEST_F(MeshFileTest, PropertyBufferRefillsSplitNothing) {
    // The offsets cover more than one whole buffer, so each byte of the text falls on a buffer's
    // last place at some offset, including the CR of a CR LF pair whose LF then comes with the
    // next read. The leading blanks themselves are skipped before the first index.
    for (int offset = 0; offset <= 300; ++offset) {
        SCOPED_TRACE(offset);
        ResetLoader();
        const std::string text = std::string(static_cast<size_t>(offset), ' ') +
                                 MeshText(Layout().Ending("\r\n").WithRemarks());
        const support::StopOutcome outcome = Load(text);
        ASSERT_FALSE(outcome.Stopped) << outcome.Stdout;
        ExpectMesh();
        app::CloseMesh();
    }
}

// A line is never held whole: a remark of any length after z is skipped.
TEST_F(MeshFileTest, SkipsRemarksOfAnyLength) {
    std::string text = WellFormedMesh();
    const size_t end = text.find('\n');
    // The remark goes in before the first line's LF and is longer than 19 buffers, so the skip has
    // to carry on through many refills.
    text.insert(end, " " + std::string(5000, 'r'));
    const support::StopOutcome outcome = Load(text);
    ASSERT_FALSE(outcome.Stopped) << outcome.Stdout;
    ExpectMesh();
}

// Lines count from 0 and the text has one record on each, vertices first. The line end stays in
// place, so an empty line takes the record away but leaves a blank line behind.
std::string WithVertexLine(int n, const std::string& line) {
    std::string text = WellFormedMesh();
    size_t start = 0;
    for (int i = 0; i < n; ++i) {
        start = text.find('\n', start) + 1;
    }
    const size_t end = text.find('\n', start);
    return text.replace(start, end - start, line);
}

std::string WithFaceLine(int f, const std::string& line) {
    return WithVertexLine(app::VertexCount + f, line);
}

std::string WithoutLastLines(int count) {
    std::string text = WellFormedMesh();
    // The loop runs count + 1 times, so a count of 0 already drops the last face's line.
    for (int i = 0; i <= count; ++i) {
        // The search starts at size - 2 to step over the final line end and finds the one before
        // the last line; the text then ends in a line end again, ready for the next round.
        text.erase(text.rfind('\n', text.size() - 2) + 1);
    }
    return text;
}

TEST_F(MeshFileTest, RefusesBrokenFilesWithTheirErrorNumbers) {
    struct Case {
        const char* name;
        std::string text;
        uint8_t status;
    };
    // 106 stands for a token that is missing or is no number of the wanted kind, 201 for an index
    // outside 0..41 and 205 for a real that is too large. Indices are judged by their low 16 bits:
    // 65578 is 65536 + 42 and so counts as 42. Cutting 7 bytes off the end removes exactly the
    // last blank, 70079 and the line end, so the last face is one value short.
    const Case cases[] = {
        {"empty file", "", 106},
        {"only blanks", " \r\n\t\n", 106},
        {"a vertex record missing", WithVertexLine(41, ""), 106},
        {"the file ends in the face section", WithoutLastLines(3), 106},
        {"the file ends in a face record", WellFormedMesh().substr(0, WellFormedMesh().size() - 7),
         106},
        {"text after a face value", WithFaceLine(5, FaceValues(5) + " remark"), 106},
        {"text before z", WithVertexLine(3, "3 3.25 -7.50 remark 0.375"), 106},
        {"a comma after a number", WithVertexLine(3, "3 3.25, -7.50 0.375"), 106},
        {"the index 1.0", WithVertexLine(1, "1.0 " + VertexValues(1)), 106},
        {"an index of 2147483648", WithVertexLine(1, "2147483648 " + VertexValues(1)), 106},
        {"Ctrl-Z where a value is expected", WithoutLastLines(0) + "\x1a", 106},
        {"Ctrl-Z joined to a value", WithFaceLine(79, FaceValues(79) + "\x1a"), 106},
        {"Ctrl-Z joined to a coordinate", WithVertexLine(2, "2 2.25\x1a -5.00 0.250"), 106},
        {"a face value that is a real", WithFaceLine(0, "1 2 3 4 5 6.0"), 106},
        {"a hexadecimal real", WithVertexLine(2, "2 $10 -5.00 0.250"), 106},
        {"a vertex index of 42", WithVertexLine(7, "42 " + VertexValues(7)), 201},
        {"a vertex index of -1", WithVertexLine(7, "-1 " + VertexValues(7)), 201},
        {"a vertex index of 2^16 + 42", WithVertexLine(7, "65578 " + VertexValues(7)), 201},
        {"a vertex index of $8000", WithVertexLine(7, "$8000 " + VertexValues(7)), 201},
        {"a first corner of 42", WithFaceLine(9, "42 1 2 0 0 0"), 201},
        {"a third corner of -1", WithFaceLine(79, "0 1 -1 0 0 0"), 201},
        {"a second corner of 2^16 + 42", WithFaceLine(79, "0 65578 1 0 0 0"), 201},
        {"a double overflow", WithVertexLine(4, "4 1e309 0 0"), 205},
        {"an extended overflow", WithVertexLine(4, "4 0 -1e5000 0"), 205},
        {"beyond single precision", WithVertexLine(4, "4 0 0 1e39"), 205},
        {"just beyond single precision", WithVertexLine(4, "4 3.4028236e38 0 0"), 205},
        {"a negative overflow", WithVertexLine(4, "4 -1e39 0 0"), 205},
        {"an exponent past 32 bits", WithVertexLine(4, "4 1e4294967296 0 0"), 205},
        {"zero times an infinite power", WithVertexLine(4, "4 0e5000 0 0"), 205},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLoader();
        const support::StopOutcome outcome = Load(c.text);
        ASSERT_TRUE(outcome.Stopped);
        EXPECT_EQ(outcome.Status, c.status);
        const auto report = support::ParseRuntimeReport(outcome.Stdout);
        ASSERT_TRUE(report) << outcome.Stdout;
        // The number must appear both as the exit status and in the printed report.
        EXPECT_EQ(report->Number, c.status);
    }
}

// The three further integers of a face record are read like the others but never checked.
TEST_F(MeshFileTest, FurtherFaceIntegersAreNotRangeChecked) {
    const support::StopOutcome outcome =
        Load(WithFaceLine(3, "3 10 23 -2147483648 $FFFFFFFF 99999"));
    ASSERT_FALSE(outcome.Stopped) << outcome.Stdout;
    EXPECT_EQ(Faces[3].IndexA, 3);
    EXPECT_EQ(Faces[3].IndexB, 10);
    EXPECT_EQ(Faces[3].IndexC, 23);
}

TEST_F(MeshFileTest, CoordinatesWithinSinglePrecisionLoad) {
    struct Case {
        const char* token;
        double value;
    };
    // The single-precision limit is only a check, and the stored value keeps its full double
    // precision, as -0.1 and 1e-40 show. 3.4028235e38 is slightly above the largest single but
    // rounds to it, so it passes where 3.4028236e38 does not. Values too small to represent become
    // 0 without an error.
    const Case cases[] = {
        {"3", 3.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e2", 100.0},
        {"-0.1", -0.1},
        {"3.4e38", 3.4e38},
        {"3.4028235e38", 3.4028235e38},
        {"-3.4028235e38", -3.4028235e38},
        {"1e-5000", 0.0},
        {"1e-99999999999999999999", 0.0},
        {"1e-40", 1e-40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        ResetLoader();
        const support::StopOutcome outcome =
            Load(WithVertexLine(6, std::string("6 ") + c.token + " 0 0"));
        ASSERT_FALSE(outcome.Stopped) << outcome.Stdout;
        EXPECT_EQ(Vertices[6].ModelX, c.value);
        app::CloseMesh();
    }
}

// The index selects the vertex in any integer form, by the low 16 bits of its value.
TEST_F(MeshFileTest, IndicesSelectByTheirLowSixteenBits) {
    std::string text = WithVertexLine(31, "$1F " + VertexValues(31));
    // Binary, signed, decimal and hexadecimal forms each name the line's own vertex: -2147483648
    // has 0 in its low 16 bits, 65545 is 65536 + 9 and $10029 is 65536 + 41.
    const struct {
        int n;
        const char* index;
    } lines[] = {{5, "%101"}, {7, "+7"}, {0, "-2147483648"}, {9, "65545"}, {41, "$10029"}};
    for (const auto& line : lines) {
        // Each line is looked up again from the start, because the earlier replacements changed
        // the length of the text and moved what follows them.
        size_t start = 0;
        for (int i = 0; i < line.n; ++i) {
            start = text.find('\n', start) + 1;
        }
        const size_t end = text.find('\n', start);
        text.replace(start, end - start, std::string(line.index) + " " + VertexValues(line.n));
    }
    const support::StopOutcome outcome = Load(text);
    ASSERT_FALSE(outcome.Stopped) << outcome.Stdout;
    ExpectMesh();
}

TEST_F(MeshFileTest, TheLaterOfTwoRecordsWinsAndAnUnnamedVertexStaysZero) {
    // Vertex 7's record names vertex 5 instead, after vertex 5's own record.
    const support::StopOutcome outcome = Load(WithVertexLine(7, "5 1.5 2.5 3.5"));
    ASSERT_FALSE(outcome.Stopped) << outcome.Stdout;
    EXPECT_EQ(Vertices[5].ModelX, 1.5);
    EXPECT_EQ(Vertices[5].ModelY, 2.5);
    EXPECT_EQ(Vertices[5].ModelZ, 3.5);
    // The loader counts records and does not ask whether every vertex was named, so vertex 7 keeps
    // the zeros from ResetLoader.
    EXPECT_EQ(Vertices[7].ModelX, 0.0);
    EXPECT_EQ(Vertices[7].ModelY, 0.0);
    EXPECT_EQ(Vertices[7].ModelZ, 0.0);
    // The records after the odd one are still read in step.
    EXPECT_EQ(Vertices[8].ModelX, ExpectedX(8));
}

// Two records on one line: the line skip after the first z discards the second.
TEST_F(MeshFileTest, ASecondRecordOnTheSameLineIsDiscarded) {
    const support::StopOutcome outcome =
        Load(WithVertexLine(0, "0 " + VertexValues(0) + " 1 9 9 9"));
    ASSERT_FALSE(outcome.Stopped) << outcome.Stdout;
    // If the second record were taken, 42 records would be complete before vertex 41's line, which
    // would then be read as a face and fail on 41.25.
    ExpectMesh();
}

// With a record missing the first face values are read as a vertex record, and the shortage
// shows only at the end of the file.
TEST_F(MeshFileTest, AMissingRecordShowsAtTheEndOfTheFile) {
    std::string text = WellFormedMesh();
    // The leading line end ties the match to the start of a line. Face 17's line starts with 17 as
    // well, but the vertex records come first, so the first match is the vertex.
    const size_t line = text.find("\n17 ") + 1;
    text.erase(line, text.find('\n', line) + 1 - line);
    const support::StopOutcome outcome = Load(text);
    ASSERT_TRUE(outcome.Stopped);
    EXPECT_EQ(outcome.Status, 106);
    // The first face line was read as the record of vertex FaceCorner(0, 0) = 0.
    EXPECT_EQ(Vertices[0].ModelX, FaceCorner(0, 1));
    EXPECT_EQ(Vertices[0].ModelY, FaceCorner(0, 2));
    // The depth came from the face line's fourth value, which is the face's number, 0; the two
    // values after it went with the line skip.
    EXPECT_EQ(Vertices[0].ModelZ, 0.0);
}

// A run of 300 non-blank bytes is two tokens: its first 255 bytes, then the other 45.
TEST_F(MeshFileTest, ARunLongerThanATokenIsCutAfter255Bytes) {
    // Leading zeros do not change a number, so the value read tells where the run was cut: 254
    // zeros and the 1 fill the first token, and the other 45 bytes read as 7.
    const std::string first = std::string(254, '0') + "1";
    const std::string second = std::string(44, '0') + "7";
    Open(first + second + " 8\n");
    EXPECT_EQ(app::ReadReal(MeshInput), x87::Extended(1));
    EXPECT_EQ(app::ReadReal(MeshInput), x87::Extended(7));
    EXPECT_EQ(app::ReadInteger(MeshInput), 8);
    EXPECT_EQ(app::ErrorNumber, 0);
    app::CloseMeshFile(MeshInput);

    ResetLoader();
    // In a vertex record the cut run supplies two coordinates, so x is 1, y is 7 and 0.250 is
    // still z.
    const support::StopOutcome outcome = Load(WithVertexLine(2, "2 " + first + second + " 0.250"));
    ASSERT_FALSE(outcome.Stopped) << outcome.Stdout;
    EXPECT_EQ(Vertices[2].ModelX, 1.0);
    EXPECT_EQ(Vertices[2].ModelY, 7.0);
    EXPECT_EQ(Vertices[2].ModelZ, 0.25);
}

// The buffer is refilled with one read of 256 bytes whenever it is used up; the last read of the
// file gets what is left, and a read at its end gets nothing.
TEST_F(MeshFileTest, ReadsTheFileInBlocksOf256Bytes) {
    std::string text;
    for (int i = 0; i < 150; ++i) {
        text += std::to_string(i % 10) + " ";
    }
    // The digits take up 300 bytes and blanks fill the rest, so the file is read as 256 + 256 + 88
    // bytes.
    text.resize(600, ' ');
    Open(text);
    for (int i = 0; i < 150; ++i) {
        ASSERT_EQ(app::ReadInteger(MeshInput), i % 10) << i;
        const int expected = 2 * i < 512 ? 256 : 88;
        ASSERT_EQ(MeshInput.Count, expected) << i;
        // Digit i is at offset 2i, and the position stops on the blank after it, which is looked
        // at but not taken. Digit 127 leaves the position at 255; digit 128 is the first byte of
        // the next block and leaves it at 1.
        ASSERT_EQ(MeshInput.Position, (2 * i + 1) % 256) << i;
    }
    // This read runs through all the remaining blanks and comes to the end without a token, so the
    // last, empty read leaves a count of 0 behind.
    EXPECT_EQ(app::ReadInteger(MeshInput), 0);
    EXPECT_EQ(MeshInput.Count, 0);
    EXPECT_EQ(app::ErrorNumber, app::InvalidNumericFormat);
}

TEST_F(MeshFileTest, ATokenOfExactly255BytesIsOneToken) {
    // The token is exactly full when its blank arrives. The cut must not leave an empty token
    // behind, which would make the second read fail instead of giving 4.
    Open(std::string(254, '0') + "3 4");
    EXPECT_EQ(app::ReadInteger(MeshInput), 3);
    EXPECT_EQ(app::ReadInteger(MeshInput), 4);
    EXPECT_EQ(app::ErrorNumber, 0);
    EXPECT_EQ(app::ReadInteger(MeshInput), 0);
    EXPECT_EQ(app::ErrorNumber, app::InvalidNumericFormat);
}

TEST_F(MeshFileTest, SkipLineEndsAtLfCrLfOrALoneCr) {
    struct Case {
        const char* name;
        std::string text;
    };
    // The long line is more than two buffers, so its end is found only after refills.
    const Case cases[] = {
        {"LF", "1 junk\n2"}, {"CR LF", "1 junk\r\n2"},
        {"CR", "1 junk\r2"}, {"LF CR", "1 junk\n\r2"},
        {"at once", "1\n2"}, {"long", "1 " + std::string(600, 'x') + "\r\n2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLoader();
        Open(c.text);
        EXPECT_EQ(app::ReadInteger(MeshInput), 1);
        app::SkipLine(MeshInput);
        EXPECT_EQ(app::ReadInteger(MeshInput), 2);
        EXPECT_EQ(app::ErrorNumber, 0);
        app::CloseMeshFile(MeshInput);
    }
}

// CR LF is one line end and CR CR two: a skip takes one line end and no more.
TEST_F(MeshFileTest, SkipLineTakesOneLineEndOnly) {
    struct Case {
        const char* text;
        int32_t next;
    };
    // After two skips the next value shows how many line ends were taken: in the first text CR LF
    // goes in one skip and the line with 2 in the other, leaving 3. In the other texts the two
    // line ends use up one skip each, LF CR included, leaving 2.
    const Case cases[] = {{"1\r\n2\n3", 3}, {"1\r\r2\n3", 2}, {"1\n\n2\n3", 2}, {"1\n\r2\n3", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ResetLoader();
        Open(c.text);
        EXPECT_EQ(app::ReadInteger(MeshInput), 1);
        app::SkipLine(MeshInput);
        app::SkipLine(MeshInput);
        EXPECT_EQ(app::ReadInteger(MeshInput), c.next);
        EXPECT_EQ(app::ErrorNumber, 0);
        app::CloseMeshFile(MeshInput);
    }
}

TEST_F(MeshFileTest, TheEndOfTheFileEndsALineWithoutError) {
    // With no line end in the text, the first skip stops at the end of the file and the second
    // starts there; neither is an error. Only a read that needs a value reports the end.
    Open("1 remark");
    EXPECT_EQ(app::ReadInteger(MeshInput), 1);
    app::SkipLine(MeshInput);
    app::SkipLine(MeshInput);
    EXPECT_EQ(app::ErrorNumber, 0);
    EXPECT_EQ(app::ReadReal(MeshInput), x87::Extended(0));
    EXPECT_EQ(app::ErrorNumber, app::InvalidNumericFormat);
}

// While the error number is set every operation does nothing and yields 0, so one test after
// several operations reports the first failure.
TEST_F(MeshFileTest, OperationsDoNothingWhileTheErrorNumberIsSet) {
    Open("x 5 6\n7");
    EXPECT_EQ(app::ReadInteger(MeshInput), 0);
    EXPECT_EQ(app::ErrorNumber, app::InvalidNumericFormat);
    EXPECT_EQ(app::ReadInteger(MeshInput), 0);
    EXPECT_EQ(app::ReadReal(MeshInput), x87::Extended(0));
    app::SkipLine(MeshInput);
    EXPECT_EQ(app::ErrorNumber, app::InvalidNumericFormat);
    app::ErrorNumber = 0;
    // The failed read used up the x, but the calls made while the error was set took nothing from
    // the input, not even the line skip. So 5 comes next, and not 6 or 7.
    EXPECT_EQ(app::ReadInteger(MeshInput), 5);
}

// LoadMesh leaves the file open, just after the last value it read.
TEST_F(MeshFileTest, LoadingLeavesTheFileOpenAfterTheLastValue) {
    const support::StopOutcome outcome = Load(MeshText(Layout().NoFinalLineEnd().Then(" 99 x")));
    ASSERT_FALSE(outcome.Stopped) << outcome.Stdout;
    EXPECT_TRUE(MeshInput.IsOpen);
    // The 99 is on the last face's own line, so it would be lost if the loader skipped to the end
    // of that line after its last value.
    EXPECT_EQ(app::ReadInteger(MeshInput), 99);
    EXPECT_EQ(app::ErrorNumber, 0);
    app::CloseMesh();
    EXPECT_FALSE(MeshInput.IsOpen);
}

TEST_F(MeshFileTest, AMissingFileStopsWithTwo) {
    // Nothing has been written to this test's scratch directory, so the open itself fails.
    const support::WorkingDirectory inScratch(scratch_.Path());
    const support::StopOutcome outcome = support::RunCatchingExit(app::LoadMesh);
    ASSERT_TRUE(outcome.Stopped);
    EXPECT_EQ(outcome.Status, 2);
    EXPECT_TRUE(outcome.Stdout.starts_with("Runtime error 2 at 0x")) << outcome.Stdout;
    EXPECT_FALSE(MeshInput.IsOpen);
}

// Closing a file that is not open fails with the runtime's "file not open".
TEST_F(MeshFileTest, ClosingTwiceStopsWithFileNotOpen) {
    ASSERT_FALSE(Load(WellFormedMesh()).Stopped);
    // The first close must succeed outside RunCatchingExit; only the second is expected to stop.
    app::CloseMesh();
    const support::StopOutcome outcome = support::RunCatchingExit(app::CloseMesh);
    ASSERT_TRUE(outcome.Stopped);
    EXPECT_EQ(outcome.Status, app::FileNotOpen);
}

// The fuzzer's seeds are named for what they are: "valid-" files load, "broken-" files stop.
TEST_F(MeshFileTest, TheFuzzSeedsAreWhatTheirNamesSay) {
    const std::filesystem::path corpus = KALIDROME_SOURCE_DIR "/tests/fuzz/corpus";
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        // The check below treats any name without "broken-" as one that must load, so a name with
        // neither prefix is refused here first.
        ASSERT_TRUE(name.starts_with("valid-") || name.starts_with("broken-"));
        ResetLoader();
        const support::StopOutcome outcome = Load(support::ReadFile(entry.path().string()));
        EXPECT_EQ(outcome.Stopped, name.starts_with("broken-")) << outcome.Stdout;
        if (!outcome.Stopped) {
            app::CloseMesh();
        }
        ++seeds;
    }
    // An empty directory would let the loop pass without having tested anything.
    EXPECT_GT(seeds, 0);
}

} // namespace

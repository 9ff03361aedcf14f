// The mesh file kalidrome.vrx: its input stream, its text-input operations, and the loader.
#include "app/mesh_file.h"

#include "app/mesh.h"
#include "app/number_token.h"
#include "app/runtime_error.h"
#include "platform/pc/pc.h"

#include <cmath>
#include <string_view>

namespace app {

uint16_t ErrorNumber = 0;
MeshFile MeshInput{};

namespace {

// DOS reports a write-protected disk and a drive that is not ready as critical errors, which the
// runtime numbers from 150 up: 19 becomes 150 and 21 becomes 152.
uint16_t ErrorNumberOf(uint16_t dosError) {
    constexpr uint16_t CriticalErrorBase = 131;
    if (dosError == platform::DosWriteProtected || dosError == platform::DosDriveNotReady) {
        return static_cast<uint16_t>(dosError + CriticalErrorBase);
    }
    return dosError;
}

void Fail(uint16_t number) {
    if (ErrorNumber == 0) {
        ErrorNumber = number;
    }
}

// One read of the file per buffer's worth; false at the end of the file or on a failed read.
bool Refill(MeshFile& file) {
    uint16_t got = 0;
    const uint16_t error = platform::DosRead(file.Handle, file.Buffer, MeshBufferSize, got);
    file.Position = 0;
    file.Count = error == 0 ? got : uint16_t{0};
    if (error != 0) {
        Fail(ErrorNumberOf(error));
    }
    return file.Count > 0;
}

// The next byte without consuming it, refilling the buffer when it is used up; false when the
// file has ended.
bool PeekByte(MeshFile& file, uint8_t& byte) {
    if (file.Position >= file.Count && !Refill(file)) {
        return false;
    }
    byte = file.Buffer[file.Position];
    return true;
}

struct Token {
    char Bytes[MaxTokenLength];
    uint8_t Length;

    std::string_view View() const {
        return {Bytes, Length};
    }
};

// The next run of non-blank bytes, after any blanks, cut after 255 bytes. The byte that ends it
// is left in the stream: a blank for the next read, or a 256th byte that begins the next token.
// False only when an operation has failed; at the end of the file the token is empty.
bool ReadToken(MeshFile& file, Token& token) {
    token.Length = 0;
    if (ErrorNumber != 0) {
        return false;
    }
    uint8_t byte = 0;
    while (PeekByte(file, byte) && IsBlank(byte)) {
        ++file.Position;
    }
    while (token.Length < MaxTokenLength && PeekByte(file, byte) && !IsBlank(byte)) {
        token.Bytes[token.Length++] = static_cast<char>(byte);
        ++file.Position;
    }
    return ErrorNumber == 0;
}

// The test after a file operation, in the routine that made it: the stop's location is just after
// this test. Each of these tests is inlined where it is made and passes its own line on, so that
// every test of the loader keeps a stop, and so a location, of its own.
[[gnu::always_inline]] inline void TestErrorNumber(uint32_t testLine = __builtin_LINE()) {
    if (ErrorNumber != 0) {
        RuntimeErrorAtTest(ErrorNumber, testLine);
    }
}

// A vertex index outside the mesh would make the loader write, or the face pass read, a vertex
// that does not exist.
[[gnu::always_inline]] inline int16_t TestVertexIndex(int16_t index,
                                                      uint32_t testLine = __builtin_LINE()) {
    if (index < 0 || index >= VertexCount) {
        RuntimeErrorAtTest(RangeCheckError, testLine);
    }
    return index;
}

// Rotate turns single-precision copies of the model coordinates, so a coordinate must be a finite
// double that rounds to a finite single. NaN, which only 0 times an infinite power of ten gives,
// fails the same comparison.
constexpr double SingleOverflowThreshold = 0x1.fffffep127 + 0x1p103;

[[gnu::always_inline]] inline double TestCoordinate(x87::Extended value,
                                                    uint32_t testLine = __builtin_LINE()) {
    const auto coordinate = static_cast<double>(value);
    if (!(std::fabs(coordinate) < SingleOverflowThreshold)) {
        RuntimeErrorAtTest(FloatingPointOverflow, testLine);
    }
    return coordinate;
}

// Every integer of the file lands in a signed 16-bit field as the low 16 bits of its value.
int16_t Low16(int32_t value) {
    return static_cast<int16_t>(value);
}

} // namespace

void OpenMeshFile(MeshFile& file, const char* name) {
    if (ErrorNumber != 0) {
        return;
    }
    file.Position = 0;
    file.Count = 0;
    const uint16_t error = platform::DosOpenReadOnly(name, file.Handle);
    file.IsOpen = error == 0;
    Fail(ErrorNumberOf(error));
}

void CloseMeshFile(MeshFile& file) {
    if (ErrorNumber != 0) {
        return;
    }
    if (!file.IsOpen) {
        Fail(FileNotOpen);
        return;
    }
    file.IsOpen = false;
    Fail(ErrorNumberOf(platform::DosClose(file.Handle)));
}

int32_t ReadInteger(MeshFile& file) {
    Token token;
    int32_t value = 0;
    if (ReadToken(file, token) && !ConvertInteger(token.View(), value)) {
        Fail(InvalidNumericFormat);
    }
    return ErrorNumber == 0 ? value : 0;
}

x87::Extended ReadReal(MeshFile& file) {
    Token token;
    x87::Extended value = 0;
    if (ReadToken(file, token) && !ConvertReal(token.View(), value)) {
        Fail(InvalidNumericFormat);
    }
    return ErrorNumber == 0 ? value : x87::Extended{0};
}

void SkipLine(MeshFile& file) {
    if (ErrorNumber != 0) {
        return;
    }
    uint8_t byte = 0;
    while (PeekByte(file, byte)) {
        ++file.Position;
        if (byte == '\n') {
            return;
        }
        // In LF CR the LF ends the line and the CR is a blank before the next number.
        if (byte == '\r') {
            if (PeekByte(file, byte) && byte == '\n') {
                ++file.Position;
            }
            return;
        }
    }
}

void LoadMesh() {
    OpenMeshFile(MeshInput, MeshFileName);
    TestErrorNumber();

    // The index, not the record's place, decides which vertex a record fills.
    for (int record = 0; record < VertexCount; ++record) {
        const int16_t n = Low16(ReadInteger(MeshInput));
        TestErrorNumber();
        transform::Vertex& vertex = Vertices[TestVertexIndex(n)];
        const x87::Extended x = ReadReal(MeshInput);
        TestErrorNumber();
        vertex.ModelX = TestCoordinate(x);
        const x87::Extended y = ReadReal(MeshInput);
        TestErrorNumber();
        vertex.ModelY = TestCoordinate(y);
        // Whatever follows z on its line is never examined.
        const x87::Extended z = ReadReal(MeshInput);
        SkipLine(MeshInput);
        TestErrorNumber();
        vertex.ModelZ = TestCoordinate(z);
    }

    // The face section is one free-format stream of six integers a face, each tested on its own;
    // only the first three, the corners, are kept and range-checked.
    for (Face& face : Faces) {
        const int16_t a = Low16(ReadInteger(MeshInput));
        TestErrorNumber();
        TestVertexIndex(a);
        const int16_t b = Low16(ReadInteger(MeshInput));
        TestErrorNumber();
        TestVertexIndex(b);
        const int16_t c = Low16(ReadInteger(MeshInput));
        TestErrorNumber();
        TestVertexIndex(c);
        ReadInteger(MeshInput);
        TestErrorNumber();
        ReadInteger(MeshInput);
        TestErrorNumber();
        ReadInteger(MeshInput);
        TestErrorNumber();
        face = {a, b, c};
    }
}

void CloseMesh() {
    CloseMeshFile(MeshInput);
    TestErrorNumber();
}

} // namespace app

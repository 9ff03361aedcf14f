// The mesh file kalidrome.vrx: its input stream, its text-input operations, and the loader.
#pragma once

#include "platform/x87/extended.h"

#include <cstdint>

namespace app {

constexpr char MeshFileName[] = "kalidrome.vrx";

// The error numbers the loader can stop with besides the operating system's own.
constexpr uint16_t InvalidNumericFormat = 106;  // a malformed or missing number
constexpr uint16_t FileNotOpen = 103;           // closing a mesh file that is not open
constexpr uint16_t RangeCheckError = 201;       // a vertex index outside 0..41
constexpr uint16_t FloatingPointOverflow = 205; // a coordinate no single-precision copy can hold

// The single error number of all file operations: 0 while none has failed, else the number of the
// first failure. An operation called while it is not 0 does nothing, so one test after several
// operations reports the first failure among them.
extern uint16_t ErrorNumber;

constexpr uint16_t MeshBufferSize = 256;

// The mesh file's input stream, read strictly forward through a buffer that is refilled with one
// read of the file whenever it is used up; Count is 0 after a refill at the end of the file.
struct MeshFile {
    uint16_t Handle;
    bool IsOpen;
    uint16_t Position;
    uint16_t Count;
    uint8_t Buffer[MeshBufferSize];
};

// The stream LoadMesh opens and CloseMesh closes; the driver owns it for the whole run.
extern MeshFile MeshInput;

// Opens an existing file, by a name relative to the current directory, for reading only, with
// the buffer empty. The file is never created.
void OpenMeshFile(MeshFile& file, const char* name);

// Closes the file; the operating system's error number if that fails.
void CloseMeshFile(MeshFile& file);

// The value of the next integer token, or 0 with the error number 106 when the token is
// malformed or the file ends first.
int32_t ReadInteger(MeshFile& file);

// The value of the next real token in extended precision, or 0 with the error number 106.
x87::Extended ReadReal(MeshFile& file);

// Discards bytes through the next line end: LF, CR LF or a lone CR. The end of the file ends the
// line without error.
void SkipLine(MeshFile& file);

// Opens kalidrome.vrx, reads the 42 vertex records into the model coordinates of the vertices
// they name and then the 80 face records, and leaves the file open after the last value read.
// The first failure stops the program through RuntimeError, before anything else happens: a
// failed file operation with its error number, a vertex index of a vertex record or a face
// outside 0..41 with 201, a coordinate that is infinite as a double or beyond the single
// precision range with 205.
void LoadMesh();

// Closes kalidrome.vrx at shut-down; a failure stops the program through RuntimeError.
void CloseMesh();

} // namespace app

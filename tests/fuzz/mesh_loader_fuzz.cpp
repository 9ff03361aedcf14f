// Arbitrary bytes as kalidrome.vrx: the loader either fills a mesh the rest of the system can
// use or stops with one of its own error numbers, and nothing else ever happens.
#include "app/mesh.h"
#include "app/mesh_file.h"
#include "platform/pc/pc.h"
#include "platform/pc/runtime_start.h"
#include "transform/angle_tables.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

struct Stopped {
    uint8_t Status;
};

[[noreturn]] void ReturnToHarness(uint8_t status) {
    throw Stopped{status};
}

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "mesh loader fuzz: %s\n", what);
    std::abort();
}

void WriteMeshFile(const uint8_t* data, size_t size) {
    const int file = open(app::MeshFileName, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0) {
        Finding("cannot write the mesh file");
    }
    while (size > 0) {
        const ssize_t written = write(file, data, size);
        if (written <= 0) {
            Finding("cannot write the mesh file");
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    close(file);
}

void ResetMesh() {
    app::ErrorNumber = 0;
    app::MeshInput = {};
    std::memset(app::Vertices, 0, sizeof app::Vertices);
    std::memset(app::Faces, 0, sizeof app::Faces);
}

// What the loader promises the face pass and Rotate: corners that exist and coordinates that a
// single-precision copy holds. The mesh is then turned and projected as the demo would.
void CheckLoadedMesh() {
    for (const app::Face& face : app::Faces) {
        for (const int16_t index : {face.IndexA, face.IndexB, face.IndexC}) {
            if (index < 0 || index >= app::VertexCount) {
                Finding("a face names a vertex that does not exist");
            }
        }
    }
    for (transform::Vertex& v : app::Vertices) {
        for (const double c : {v.ModelX, v.ModelY, v.ModelZ}) {
            if (!(std::fabs(c) < 0x1.fffffep127 + 0x1p103)) {
                Finding("a coordinate no single can hold was loaded");
            }
        }
        v.Rotate(0, 0, 0);
        for (int frame = 0; frame < 4; ++frame) {
            v.Rotate(1, 0, 1);
            static_cast<void>(v.ScreenX());
            static_cast<void>(v.ScreenY());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::StartRuntime();
    transform::InitAngleTables();
    // The loader opens kalidrome.vrx in the current directory: a directory of the harness's own.
    const char* base = std::getenv("TMPDIR");
    std::string directory =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kalidrome-fuzz-XXXXXX";
    if (mkdtemp(directory.data()) == nullptr || chdir(directory.c_str()) != 0) {
        Finding("cannot make a working directory");
    }
    // The fatal-error reports go nowhere; the fuzzer's own output is on standard error.
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) {
        Finding("cannot silence standard output");
    }
    close(null);
    platform::SetExitHandler(ReturnToHarness);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteMeshFile(data, size);
    ResetMesh();
    try {
        app::LoadMesh();
    } catch (const Stopped& stop) {
        // The file exists and is readable, so only the loader's own refusals can stop it.
        if (stop.Status != app::InvalidNumericFormat && stop.Status != app::RangeCheckError &&
            stop.Status != app::FloatingPointOverflow) {
            Finding("the loader stopped with an unexpected number");
        }
        return 0;
    }
    CheckLoadedMesh();
    app::CloseMesh();
    return 0;
}

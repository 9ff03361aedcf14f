// The shipped mesh in every orientation of one whole turn, for tests that draw real frames.
#include "tests/support/shipped_turn.h"

#include "app/mesh_file.h"
#include "platform/pc/runtime_start.h"
#include "tests/support/fatal_stop.h"
#include "tests/support/scratch_dir.h"
#include "transform/angle_tables.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace support {

const std::vector<Orientation>& ShippedTurn() {
    // The lambda runs on the first call only. Later calls return the same frames and leave
    // app::Vertices as it is, so a test that needs a certain orientation must call UseOrientation.
    static const std::vector<Orientation> turn = [] {
        platform::StartRuntime();
        transform::InitAngleTables();
        app::ErrorNumber = 0;
        app::MeshInput = {};
        {
            // The change of directory lasts until the inner block closes, after the mesh is
            // closed.
            const WorkingDirectory inSource(KALIDROME_SOURCE_DIR);
            const StopOutcome outcome = RunCatchingExit(app::LoadMesh);
            EXPECT_FALSE(outcome.Stopped) << outcome.Stdout;
            app::CloseMesh();
        }
        std::vector<Orientation> frames(360);
        for (transform::Vertex& v : app::Vertices) {
            v.Rotate(0, 0, 0);
        }
        for (Orientation& frame : frames) {
            // The copy comes before the step, so frame n holds the vertices after n turns of (1,
            // 0, 1): none for frame 0, 359 for the last.
            std::copy(std::begin(app::Vertices), std::end(app::Vertices), frame.begin());
            for (transform::Vertex& v : app::Vertices) {
                v.Rotate(1, 0, 1);
            }
        }
        // The loop leaves the vertices one step past the last frame, so frame 0 is put back.
        UseOrientation(frames.front());
        return frames;
    }();
    return turn;
}

void UseOrientation(const Orientation& orientation) {
    std::copy(orientation.begin(), orientation.end(), std::begin(app::Vertices));
}

} // namespace support

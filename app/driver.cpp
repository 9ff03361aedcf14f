// The demo's driver: start-up, the frame loop and shut-down.
#include "app/driver.h"

#include "app/face_pass.h"
#include "app/mesh.h"
#include "app/mesh_file.h"
#include "app/overlay.h"
#include "app/soften.h"
#include "platform/pc/pc.h"
#include "raster/display.h"

namespace app {

void SetupPalette() {
    // i runs to 80 inclusive, so the ramps overlap at entries 80 and 160 and the later write
    // stands there: blue reaches 60 at 80 and jumps to 63 at 81, green likewise at 160 and 161.
    for (int i = 0; i <= 80; ++i) {
        const auto index = static_cast<uint8_t>(i);
        const auto v = static_cast<uint8_t>(60 * i / 80);
        raster::SetColor(index, 0, 0, v);
        raster::SetColor(static_cast<uint8_t>(i + 80), 0, v, 63);
        raster::SetColor(static_cast<uint8_t>(i + 160), v, 63, 63);
    }
}

void RunFrame() {
    // The faces are drawn from the previous frame's rotation; the turn for this frame follows.
    // The picture was all 0 before the faces (the last frame ended with its clear, the first
    // found it so), so the soften need only visit the pixels near those the faces drew.
    const PixelRectangle drawn = FacePass();
    // Every vertex one degree more about x and z, several at a time, as Rotate(1, 0, 1) on each.
    transform::RotateEach(Vertices, 1, 0, 1);
    SoftenDrawn(drawn);
    // The texts go on after the soften, so they stay sharp.
    DrawCaption();
    DrawFrameRate();
    raster::PresentAndClear();
    AdvanceOverlay();
}

void RunDemo() {
    LoadMesh();
    raster::SetMode(raster::GraphicsMode);
    SetupPalette();
    for (transform::Vertex& vertex : Vertices) {
        vertex.Rotate(0, 0, 0);
    }
    // The clock starts last, after all loading and set-up.
    StartOverlay();
    // The key test follows the frame, so at least one frame is always drawn; the key is never
    // read, and stays in the keyboard buffer for whatever reads it next.
    do {
        RunFrame();
    } while (!platform::BiosKeystrokeWaiting());
    raster::SetMode(raster::TextMode);
    CloseMesh();
}

} // namespace app

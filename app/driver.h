// The demo's driver: start-up, the frame loop and shut-down.
#pragma once

namespace app {

// Loads palette entries 0..240 as three ramps: black to blue, blue to cyan, cyan to white.
void SetupPalette();

// Produces and presents one frame.
void RunFrame();

// The whole run: loads the mesh in text mode, switches to mode 13h, sets up the palette and the
// vertices, runs frames until a keystroke is waiting, returns to text mode and closes the mesh
// file. Returns only after a normal run; a fatal error ends the process inside.
void RunDemo();

} // namespace app

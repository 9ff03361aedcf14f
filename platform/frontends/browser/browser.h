// The browser frontend of the stand-in PC: a canvas on the page, the page's keys, the page's clock.
#pragma once

namespace platform {

// Installs the browser frontend with the settings the page gives (Module.kalidrome): the pace,
// and for tests a simulated clock and a number of frames after which a keystroke is reported.
// Called once by the page's demo at start-up.
void InstallBrowserFrontend();

} // namespace platform

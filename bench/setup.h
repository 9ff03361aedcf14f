// What every benchmark of the system needs first: the shipped mesh loaded and a clock to read.
#pragma once

namespace bench {

// Loads the shipped mesh (frame 0's orientation in app::Vertices), installs a frontend whose
// clock is the host's, and starts the overlay, once; later calls do nothing.
void SetUpSystem();

} // namespace bench

// The benchmarks of kalidrome-bench, registered by name: "Stage/reference" beside "Stage/FORM".
#pragma once

namespace bench {

// Each stage of a frame, fast against reference.
void RegisterStages();

// The whole frame, fast against the whole straightforward frame.
void RegisterFrames();

} // namespace bench

// The name of the program running the stand-in PC, the first word of every message it writes.
#pragma once

#include <string_view>

namespace platform {

// Set once by the program's launch, before anything can go wrong; "kalidrome" until then.
void SetProgramName(std::string_view name);

// A zero-terminated name for messages: "kalidrome" or "kalidrome-record".
const char* ProgramName();

} // namespace platform

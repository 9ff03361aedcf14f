// The name of the program running the stand-in PC, for its messages.
#include "platform/pc/program_name.h"

#include <string>

namespace platform {

namespace {

std::string& Name() {
    static std::string name = "kalidrome";
    return name;
}

} // namespace

void SetProgramName(std::string_view name) {
    Name() = name;
}

const char* ProgramName() {
    return Name().c_str();
}

} // namespace platform

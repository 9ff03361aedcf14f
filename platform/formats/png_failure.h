// libpng's errors and warnings, taken as a C++ program can: the message kept, the work abandoned
// by a jump back to where it began.
#pragma once

#include <png.h>

#include <csetjmp>

namespace platform {

// Given to libpng as its error pointer. A reading or writing frame sets Jump with setjmp before
// its first libpng call and owns only plain data, since an error leaves it by longjmp and no
// destructor would run.
struct PngFailure {
    std::jmp_buf Jump;
    char Message[200];
};

// libpng's error function: keeps the message in the PngFailure and jumps back.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message);

// libpng's warning function: warnings are not failures, and are dropped.
void OnPngWarning(png_structp png, png_const_charp message);

} // namespace platform

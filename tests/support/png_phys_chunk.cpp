// The pHYs chunk of a PNG, read with libpng.
#include "tests/support/png_phys_chunk.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace support {

namespace {

// Everything here is plain data: a libpng error leaves by longjmp.
bool ReadAspect(std::FILE* in, PngPixelAspect& aspect) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // No handlers were given, so libpng's own error handler jumps back here and a failure further
    // down shares this cleanup. Both pointers are set before setjmp and left alone after it, so
    // they still hold their values.
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, in);
    png_read_info(png, info);
    png_uint_32 x = 0;
    png_uint_32 y = 0;
    int unit = 0;
    // Without the chunk the call returns 0 and leaves the zeros, so InMetres comes out false.
    aspect.Present = png_get_pHYs(png, info, &x, &y, &unit) != 0;
    aspect.PerUnitX = x;
    aspect.PerUnitY = y;
    aspect.InMetres = unit == PNG_RESOLUTION_METER;
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

bool ReadPngPixelAspect(const std::string& path, PngPixelAspect& aspect) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        return false;
    }
    // Cleared only after the open succeeds: a missing file leaves the caller's value untouched.
    aspect = PngPixelAspect{};
    const bool read = ReadAspect(in, aspect);
    std::fclose(in);
    return read;
}

} // namespace support

// Writing a mode 13h screen as an 8-bit indexed PNG, whole or not at all.
#include "platform/png_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Where libpng's complaints go: the message is kept for the caller and the write is abandoned by
// a jump back into EncodePng, the one frame that may be left this way.
struct PngFailure {
    std::jmp_buf Jump;
    char Message[200];
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->Message, sizeof failure->Message, "%s", message);
    std::longjmp(failure->Jump, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// The palette as PNG wants it: eight bits a component, the DAC's six widened.
void ExpandPalette(const DacPalette& palette, png_color (&colours)[256]) {
    for (size_t i = 0; i < palette.size(); ++i) {
        colours[i].red = ExpandDacValue(palette[i].Red);
        colours[i].green = ExpandDacValue(palette[i].Green);
        colours[i].blue = ExpandDacValue(palette[i].Blue);
    }
}

// Encodes the picture into an open stream. Everything this frame owns is plain data, because a
// libpng error leaves it by longjmp and no destructor would run.
bool EncodePng(std::FILE* out, const uint8_t* pixels, int width, int height,
               const png_color (&colours)[256], PixelAspect aspect, PngFailure& failure) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnPngError, OnPngWarning);
    if (png == nullptr) {
        std::snprintf(failure.Message, sizeof failure.Message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(failure.Jump) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    // Palette images compress best unfiltered.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_set_PLTE(png, info, colours, 256);
    if (aspect == PixelAspect::Vga) {
        // Six pixels a unit across, five down: each pixel is 1.2 times as tall as it is wide.
        png_set_pHYs(png, info, 6, 5, PNG_RESOLUTION_UNKNOWN);
    }
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        png_write_row(png, pixels + static_cast<size_t>(y) * static_cast<size_t>(width));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text;
    }
}

} // namespace

bool WriteIndexedPng(const std::string& path, const uint8_t* pixels, int width, int height,
                     const DacPalette& palette, PixelAspect aspect, std::string* error) {
    // The picture goes to a temporary name beside the final one and is renamed into place only
    // when complete, so a reader never sees half a file and a failure leaves none behind.
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetError(error, std::strerror(errno));
        return false;
    }
    std::FILE* out = ::fdopen(fd, "wb");
    if (out == nullptr) {
        SetError(error, std::strerror(errno));
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    png_color colours[256];
    ExpandPalette(palette, colours);
    PngFailure failure{};
    errno = 0;
    const bool encoded = EncodePng(out, pixels, width, height, colours, aspect, failure);
    const int encodeErrno = errno;
    const bool flushed = encoded && std::fflush(out) == 0 && std::ferror(out) == 0;
    const int flushErrno = errno;
    const bool closed = std::fclose(out) == 0;
    const int closeErrno = errno;
    if (!encoded || !flushed || !closed) {
        // A failed write of the stream shows up in libpng as a bare "Write Error"; the errno
        // behind it says more.
        if (!encoded) {
            SetError(error, encodeErrno != 0 ? std::strerror(encodeErrno) : failure.Message);
        } else {
            SetError(error, std::strerror(!flushed ? flushErrno : closeErrno));
        }
        ::unlink(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        SetError(error, std::strerror(errno));
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace platform

// Writing a mode 13h screen as an 8-bit indexed PNG, or a picture made from one as RGB, whole or
// not at all.
#include "platform/formats/png_file.h"

#include "platform/formats/png_failure.h"
#include "platform/formats/staged_file.h"
#include "platform/formats/writer_error.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

namespace {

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
               const png_color (&colours)[256], PixelAspect aspect, uint8_t* widened,
               PngFailure& failure) {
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
    const int fileWidth = FileWidth(width, aspect);
    const int fileHeight = FileHeight(height, aspect);
    png_set_IHDR(png, info, static_cast<png_uint_32>(fileWidth),
                 static_cast<png_uint_32>(fileHeight), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_PLTE(png, info, colours, 256);
    if (aspect == PixelAspect::Vga) {
        // Six pixels a unit across, five down: each pixel is 1.2 times as tall as it is wide.
        png_set_pHYs(png, info, 6, 5, PNG_RESOLUTION_UNKNOWN);
    }
    png_write_info(png, info);
    for (int y = 0; y < fileHeight; ++y) {
        const uint8_t* row =
            pixels + static_cast<size_t>(y / (fileHeight / height)) * static_cast<size_t>(width);
        if (aspect == PixelAspect::Blocks) {
            WidenRow(row, width, widened);
            row = widened;
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Encodes width x height RGB pixels into an open stream; plain data only, as in EncodePng.
bool EncodeRgbPng(std::FILE* out, const uint8_t* pixels, int width, int height,
                  PngFailure& failure) {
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
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    const size_t stride = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y) {
        png_write_row(png, pixels + static_cast<size_t>(y) * stride);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool WriteIndexedPngTo(std::FILE* out, const uint8_t* pixels, int width, int height,
                       const DacPalette& palette, PixelAspect aspect, std::string* error) {
    png_color colours[256];
    ExpandPalette(palette, colours);
    PngFailure failure{};
    errno = 0;
    // The widened row lives out here, since EncodePng may be left by longjmp.
    std::vector<uint8_t> widened(
        aspect == PixelAspect::Blocks ? static_cast<size_t>(FileWidth(width, aspect)) : 0);
    if (!EncodePng(out, pixels, width, height, colours, aspect, widened.data(), failure)) {
        // A failed write of the stream shows up in libpng as a bare "Write Error"; the errno
        // behind it says more.
        SetError(error, errno != 0 ? std::strerror(errno) : failure.Message);
        return false;
    }
    return true;
}

bool WriteIndexedPng(const std::string& path, const uint8_t* pixels, int width, int height,
                     const DacPalette& palette, PixelAspect aspect, std::string* error,
                     StopAsked stop) {
    // The picture is staged beside its final name, so a failure leaves no half file behind.
    StagedFile file;
    if (!OpenStagedFile(path, file, error, stop)) {
        return false;
    }
    if (!WriteIndexedPngTo(file.Stream, pixels, width, height, palette, aspect, error)) {
        DiscardStagedFile(file);
        return false;
    }
    return PublishStagedFile(file, error);
}

bool EncodeIndexedPng(const uint8_t* pixels, int width, int height, const DacPalette& palette,
                      PixelAspect aspect, std::vector<uint8_t>& bytes, std::string* error) {
    char* data = nullptr;
    size_t size = 0;
    std::FILE* memory = ::open_memstream(&data, &size);
    if (memory == nullptr) {
        SetError(error, std::strerror(errno));
        return false;
    }
    const bool encoded = WriteIndexedPngTo(memory, pixels, width, height, palette, aspect, error);
    errno = 0;
    const bool closed = std::fclose(memory) == 0;
    if (encoded && !closed) {
        SetError(error, std::strerror(errno != 0 ? errno : ENOMEM));
    }
    if (encoded && closed) {
        bytes.assign(data, data + size);
    }
    std::free(data);
    return encoded && closed;
}

bool WritePngBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error,
                   StopAsked stop) {
    StagedFile file;
    if (!OpenStagedFile(path, file, error, stop)) {
        return false;
    }
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.Stream) != bytes.size()) {
        SetError(error, std::strerror(errno != 0 ? errno : EIO));
        DiscardStagedFile(file);
        return false;
    }
    return PublishStagedFile(file, error);
}

bool WriteRgbPng(const std::string& path, const uint8_t* pixels, int width, int height,
                 std::string* error) {
    StagedFile file;
    if (!OpenStagedFile(path, file, error)) {
        return false;
    }
    PngFailure failure{};
    errno = 0;
    if (!EncodeRgbPng(file.Stream, pixels, width, height, failure)) {
        SetError(error, errno != 0 ? std::strerror(errno) : failure.Message);
        DiscardStagedFile(file);
        return false;
    }
    return PublishStagedFile(file, error);
}

} // namespace platform

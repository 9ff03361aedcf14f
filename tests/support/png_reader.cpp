// Reading a PNG back: an indexed one's size, palette and palette indices, or an RGB one's colours.
#include "tests/support/png_reader.h"

#include "platform/formats/png_failure.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace support {

namespace {

// Reads a PNG into plain vectors a test can compare. Each public reader gets an open file from
// OpenPng, clears the caller's image and passes both to its own decoder, which checks the colour
// type, sizes the buffers and has libpng write rows straight into them. The decoders report
// through a PngFailure, whose jump buffer and message libpng's handlers share with them, and the
// readers put the path before that message. The file is held by a unique_ptr with FileCloser
// outside the decoders, so it is closed on success and failure alike.
struct FileCloser {
    void operator()(std::FILE* file) const {
        std::fclose(file);
    }
};

// Returns false whatever happens, so a reader can report and leave in one statement; a null error
// just drops the message.
bool Fail(std::string* error, const std::string& message) {
    if (error != nullptr) {
        *error = message;
    }
    return false;
}

// Everything libpng may jump out of lives here, with no object in it that needs destroying.
bool Decode(std::FILE* file, IndexedPng& image, platform::PngFailure& failure) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, platform::OnPngError,
                                             platform::OnPngWarning);
    if (png == nullptr) {
        // This failure arrives as a null return and not as a jump, so the message is written here.
        std::snprintf(failure.Message, sizeof failure.Message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // The jump target must be set before the first call that can fail by jumping. png and info do
    // not change after it, so they are still valid for the cleanup when libpng comes back here.
    if (info == nullptr || setjmp(failure.Jump) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // This refusal is no libpng error, so it does its own cleanup instead of going through the
    // jump.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
        std::snprintf(failure.Message, sizeof failure.Message, "not an indexed-colour PNG");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Depths below 8 come out one index per byte.
    png_set_packing(png);
    // Makes libpng work out the row layout again with the packing change applied. A row of 5
    // pixels at 4 bits fills 3 bytes in the file but 5 bytes here, which is what the width-sized
    // rows below count on.
    png_read_update_info(png, info);
    image.Width = static_cast<int>(png_get_image_width(png, info));
    image.Height = static_cast<int>(png_get_image_height(png, info));
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    image.Palette.resize(static_cast<size_t>(count));
    // colours points into memory that libpng owns, so the entries are copied before the structs
    // are destroyed.
    for (size_t i = 0; i < image.Palette.size(); ++i) {
        image.Palette[i] = {colours[i].red, colours[i].green, colours[i].blue};
    }
    const size_t width = static_cast<size_t>(image.Width);
    // The vectors belong to the caller's image, so a jump out of the row loop skips no destructor;
    // it only leaves the image partly filled.
    image.Indices.assign(width * static_cast<size_t>(image.Height), 0);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (size_t y = 0; y < static_cast<size_t>(image.Height); ++y) {
            png_read_row(png, &image.Indices[y * width], nullptr);
        }
    }
    // Reads on to the end of the file's chunks, so damage after the last row also counts as a
    // failure.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Goes through the same steps as Decode but asks for no conversion: the check below admits only
// files whose rows already have the wanted layout.
bool DecodeRgb(std::FILE* file, RgbPng& image, platform::PngFailure& failure) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, platform::OnPngError,
                                             platform::OnPngWarning);
    if (png == nullptr) {
        std::snprintf(failure.Message, sizeof failure.Message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(failure.Jump) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // Palette, grey, alpha and 16-bit files are refused here, since their pixels would not be
    // three bytes each.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8) {
        std::snprintf(failure.Message, sizeof failure.Message, "not an 8-bit RGB PNG");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    image.Width = static_cast<int>(png_get_image_width(png, info));
    image.Height = static_cast<int>(png_get_image_height(png, info));
    // Bytes in a row: a width of 320 gives 960, so row 2 starts at offset 1920.
    const size_t stride = static_cast<size_t>(image.Width) * 3;
    image.Pixels.assign(stride * static_cast<size_t>(image.Height), 0);
    // One pass for a plain file, seven for an interlaced one. Later passes add to the rows of
    // earlier ones, so the buffer must stay as it is between them.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (size_t y = 0; y < static_cast<size_t>(image.Height); ++y) {
            png_read_row(png, &image.Pixels[y * stride], nullptr);
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Opens the file and checks its signature.
std::unique_ptr<std::FILE, FileCloser> OpenPng(const std::string& path, std::string* error) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        Fail(error, path + ": " + std::strerror(errno));
        return file;
    }
    unsigned char signature[8] = {};
    // A file shorter than eight bytes fails here too.
    if (std::fread(signature, 1, sizeof signature, file.get()) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
        Fail(error, path + ": not a PNG file");
        return nullptr;
    }
    // libpng is not told that the signature was consumed, so it must find it again at the start of
    // the file.
    std::rewind(file.get());
    return file;
}

} // namespace

bool ReadRgbPng(const std::string& path, RgbPng& image, std::string* error) {
    const std::unique_ptr<std::FILE, FileCloser> file = OpenPng(path, error);
    if (!file) {
        return false;
    }
    // Reached only once the file is open and has a PNG signature; before that the caller's image
    // stays as it was.
    image = RgbPng{};
    platform::PngFailure failure{};
    if (!DecodeRgb(file.get(), image, failure)) {
        return Fail(error, path + ": " + failure.Message);
    }
    return true;
}

bool ReadIndexedPng(const std::string& path, IndexedPng& image, std::string* error) {
    const std::unique_ptr<std::FILE, FileCloser> file = OpenPng(path, error);
    if (!file) {
        return false;
    }
    image = IndexedPng{};
    platform::PngFailure failure{};
    if (!Decode(file.get(), image, failure)) {
        return Fail(error, path + ": " + failure.Message);
    }
    return true;
}

} // namespace support

// Writing a mode 13h screen as an 8-bit indexed PNG, and a picture made from one in full colour.
#pragma once

#include "platform/formats/picture_size.h"
#include "platform/formats/staged_file.h"
#include "platform/pc/screen.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// Writes width x height palette indices (row-major) with the palette's 6-bit values widened by
// ExpandDacValue, laid out as the aspect says: Vga adds a pHYs chunk of 6 pixels a unit across and
// 5 down (each pixel 5 wide to 6 tall), so the viewers that honour it show 320x200 at 4:3; Blocks
// writes every index as a 5x6 block, 1600x1200 from a screen, still 8-bit indexed. Returns false,
// with errno-style text in *error when given, if the file could not be written; a partly written
// file is removed. A path that is a named pipe waits for its reader, asking stop, as OpenStagedFile
// does.
bool WriteIndexedPng(const std::string& path, const uint8_t* pixels, int width, int height,
                     const DacPalette& palette, PixelAspect aspect, std::string* error = nullptr,
                     StopAsked stop = nullptr);

// The bytes WriteIndexedPng writes for the picture, made in memory, so that pictures can be
// compressed side by side and written out in order; false, with the reason in *error when
// given, when memory ran out.
bool EncodeIndexedPng(const uint8_t* pixels, int width, int height, const DacPalette& palette,
                      PixelAspect aspect, std::vector<uint8_t>& bytes,
                      std::string* error = nullptr);

// Writes bytes made by EncodeIndexedPng as the file path, as WriteIndexedPng writes its picture:
// staged, so a failure leaves no half file; a named pipe waits for its reader, asking stop.
bool WritePngBytes(const std::string& path, const std::vector<uint8_t>& bytes,
                   std::string* error = nullptr, StopAsked stop = nullptr);

// The same picture encoded into an open stream, which stays open; false, with the reason in
// *error when given, if it could not be written.
bool WriteIndexedPngTo(std::FILE* out, const uint8_t* pixels, int width, int height,
                       const DacPalette& palette, PixelAspect aspect, std::string* error = nullptr);

// Writes width x height pixels of three bytes each (red, green, blue; row-major) as an 8-bit RGB
// PNG: for pictures made from the screen whose colours are no longer the palette's, such as a
// frame scaled down with its pixels averaged. Fails as WriteIndexedPng does.
bool WriteRgbPng(const std::string& path, const uint8_t* pixels, int width, int height,
                 std::string* error = nullptr);

} // namespace platform

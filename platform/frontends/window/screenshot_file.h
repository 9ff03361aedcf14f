// Print Screen's files: the picture on show as the next free kalidrome-NNNN.png in a folder.
#pragma once

#include "platform/formats/picture_size.h"
#include "platform/pc/screen.h"

#include <cstdint>
#include <string>

namespace platform {

// The highest number a screenshot's name takes.
constexpr int MaxScreenshotNumber = 99'999'999;

struct Screenshot {
    bool Saved = false;
    std::string Name;  // the file's name, in the folder when one was given: set when Saved
    std::string Error; // why nothing was saved: set when not Saved
};

// Writes the 320x200 picture as an indexed PNG (as WriteIndexedPng lays it out) in the folder
// ("" for the current one), under the first name kalidrome-NNNN.png from *next up that no file
// has, and moves *next past it. The file is written without a name and only then given the free
// one, so no file is ever replaced, the name is never seen before the file is whole and a process
// killed meanwhile leaves nothing; a failed save leaves nothing and *next as it was.
Screenshot SaveScreenshot(const std::string& folder, int& next, const uint8_t* pixels,
                          const DacPalette& palette, PixelAspect aspect);

} // namespace platform

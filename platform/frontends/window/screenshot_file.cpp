// Print Screen's files, written whole under the first free kalidrome-NNNN.png.
#include "platform/frontends/window/screenshot_file.h"

#include "platform/formats/png_file.h"
#include "platform/formats/staged_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// The number is padded to four digits but never cut: 7 gives kalidrome-0007.png, 12345 gives
// kalidrome-12345.png. Even MaxScreenshotNumber's eight digits need only 23 bytes with the ending
// null.
std::string NumberedName(const std::string& folder, int number) {
    char file[32];
    std::snprintf(file, sizeof file, "kalidrome-%04d.png", number);
    return folder.empty() ? std::string(file) : folder + "/" + file;
}

bool Flush(std::FILE* stream, std::string& error) {
    // Cleared so that an error left by some earlier call is not reported as this one's.
    errno = 0;
    if (std::fflush(stream) != 0 || std::ferror(stream) != 0) {
        // The stream's error flag may come from an earlier write, with errno still 0 here; EIO
        // then stands in.
        error = std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

} // namespace

Screenshot SaveScreenshot(const std::string& folder, int& next, const uint8_t* pixels,
                          const DacPalette& palette, PixelAspect aspect) {
    Screenshot shot;
    // Saving under the last number leaves next one past it, so later calls end here before writing
    // anything.
    if (next > MaxScreenshotNumber) {
        shot.Error = "no free screenshot name is left";
        return shot;
    }
    // Everything is written out before a name is tried, so a full disk is told as a failure to
    // write, whatever the picture's size.
    StagedFile file;
    // The steps stop at the first that fails, whose reason is then in shot.Error.
    if (!OpenUnnamedFileIn(folder.empty() ? "." : folder, file, &shot.Error) ||
        !WriteIndexedPngTo(file.Stream, pixels, ScreenWidth, ScreenHeight, palette, aspect,
                           &shot.Error) ||
        !Flush(file.Stream, shot.Error)) {
        DiscardStagedFile(file);
        shot.Error = "cannot write a screenshot in " +
                     (folder.empty() ? std::string("the current folder") : folder) + ": " +
                     shot.Error;
        return shot;
    }
    // With next at 3 and 0003 and 0004 taken, the same staged file is published as 0005 and next
    // becomes 6.
    for (int number = next; number <= MaxScreenshotNumber; ++number) {
        const std::string name = NumberedName(folder, number);
        switch (PublishStagedFileAsNew(file, name, &shot.Error)) {
        case NewName::Taken:
            continue;
        case NewName::Published:
            shot.Saved = true;
            shot.Name = name;
            next = number + 1;
            return shot;
        case NewName::Failed:
            shot.Error = "cannot write " + name + ": " + shot.Error;
            return shot;
        }
    }
    DiscardStagedFile(file);
    shot.Error = "no free screenshot name is left";
    return shot;
}

} // namespace platform

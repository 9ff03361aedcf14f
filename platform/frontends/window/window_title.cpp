// The window's title: its name, paused, and the note of a screenshot that Print Screen saved.
#include "platform/formats/picture_size.h"
#include "platform/frontends/window/screenshot_file.h"
#include "platform/frontends/window/window_frontend.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace platform {

std::string WindowFrontend::TitleNow() const {
    return paused_ ? std::string(WindowTitle) + ": paused" : std::string(WindowTitle);
}

// The picture on screen, saved as the next free kalidrome-NNNN.png in the folder the user started
// in (the current one, unless --dir moved the PC elsewhere). Whether it worked shows in the
// window's title for a moment and in one line on stderr.
void WindowFrontend::SaveScreenshot() {
    // 320x200 marked for the 5:6 pixel, or 1600x1200 in 5x6 blocks, which every viewer shows
    // at the monitor's shape.
    const PixelAspect aspect = settings_.Screenshots;
    const Screenshot shot =
        platform::SaveScreenshot(settings_.ScreenshotFolder, nextScreenshot_, shown_->Pixels.data(),
                                 shown_->Palette, aspect);
    const std::string note = shot.Saved ? "saved " + shot.Name : shot.Error;
    std::fprintf(stderr, "kalidrome: %s\n", note.c_str());
    ShowInTitle(note);
}

// The note stays in the title for two seconds, then the title is the window's name again.
void WindowFrontend::ShowInTitle(const std::string& note) {
    constexpr auto NoteTime = std::chrono::seconds(2);
    SDL_SetWindowTitle(window_, (std::string(WindowTitle) + ": " + note).c_str());
    titleNoteUntil_ = std::chrono::steady_clock::now() + NoteTime;
}

void WindowFrontend::EndTitleNoteIfDue() {
    if (titleNoteUntil_ != std::chrono::steady_clock::time_point{} &&
        std::chrono::steady_clock::now() >= titleNoteUntil_) {
        SDL_SetWindowTitle(window_, TitleNow().c_str());
        titleNoteUntil_ = {};
    }
}

} // namespace platform

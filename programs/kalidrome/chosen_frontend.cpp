// Installing the stand-in PC's frontend and pace that its settings choose.
#include "programs/kalidrome/chosen_frontend.h"

#include "platform/frontends/headless/headless.h"
#include "platform/frontends/terminal/terminal.h"
#include "platform/frontends/terminal/terminal_choice.h"
#include "platform/frontends/terminal/terminal_query.h"
#include "platform/frontends/window/window.h"
#include "platform/pc/frame_pace.h"
#include "platform/pc/frontend.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace platform {

namespace {

// Shared memory where the terminal read a probe of it, else a temporary file where it read one of
// that: either shows it is on this machine.
KittyMedium MediumFrom(const TerminalAnswers& answers) {
    return answers.SharedMemory    ? KittyMedium::SharedMemory
           : answers.TemporaryFile ? KittyMedium::TemporaryFile
                                   : KittyMedium::Direct;
}

// Graphics where the terminal answers that it draws them, else the characters it is known to
// draw; inside tmux or screen the characters without asking.
DrawingChoice AutoDrawing() {
    DrawingChoice known = KnownDrawing([](const char* name) { return std::getenv(name); });
    if (known.Multiplexer) {
        return known;
    }
    const TerminalAnswers answers =
        AskTerminal(STDIN_FILENO, STDOUT_FILENO, TerminalQueryMilliseconds, true);
    if (answers.Kitty) {
        return {DrawingKind::Kitty, "the terminal answered kitty's graphics query", false,
                MediumFrom(answers)};
    }
    if (answers.Sixel) {
        return {DrawingKind::Sixel, "the terminal's device attributes name sixels"};
    }
    known.Reason +=
        answers.Answered ? ", and it answered no graphics query" : ", and it answered no query";
    return known;
}

// The way asked for, or the one this terminal is known to show; said on stderr with --verbose.
DrawingChoice ChooseDrawing(const WatchSettings& settings) {
    DrawingChoice choice;
    switch (settings.Drawing) {
    case TerminalWay::Kitty:
        choice = {
            DrawingKind::Kitty, "asked for", false,
            MediumFrom(AskTerminal(STDIN_FILENO, STDOUT_FILENO, TerminalQueryMilliseconds, true))};
        break;
    case TerminalWay::Sixel:
        choice = {DrawingKind::Sixel, "asked for"};
        break;
    case TerminalWay::Sextants:
        choice = {DrawingKind::Sextants, "asked for"};
        break;
    case TerminalWay::Halves:
        choice = {DrawingKind::Halves, "asked for"};
        break;
    case TerminalWay::Auto:
        choice = AutoDrawing();
        break;
    }
    if (settings.Verbose) {
        std::fprintf(stderr, "kalidrome: the terminal draws the picture in %s: %s\n",
                     choice.Kind == DrawingKind::Kitty      ? "kitty's graphics"
                     : choice.Kind == DrawingKind::Sixel    ? "sixels"
                     : choice.Kind == DrawingKind::Sextants ? "sextants"
                                                            : "half blocks",
                     choice.Reason.c_str());
        if (choice.Kind == DrawingKind::Kitty) {
            std::fputs(choice.Medium == KittyMedium::SharedMemory
                           ? "kalidrome: its pixels go through shared memory: the terminal read "
                             "a probe left there\n"
                       : choice.Medium == KittyMedium::TemporaryFile
                           ? "kalidrome: its pixels go through temporary files: the terminal "
                             "read a probe left in one\n"
                           : "kalidrome: its pixels go in the escape codes, compressed: the "
                             "terminal read no probe left in shared memory or a file\n",
                       stderr);
        }
    }
    return choice;
}

std::unique_ptr<Frontend> MakeFrontend(const WatchSettings& settings) {
    switch (settings.Where) {
    case Video::Window:
        return MakeWindowFrontend(settings);
    case Video::Terminal: {
        const DrawingChoice choice = ChooseDrawing(settings);
        return MakeTerminalFrontend(settings.Aspect, choice.Kind, choice.Medium);
    }
    case Video::Headless:
        break;
    }
    // A run from an IDE's panel or a pipe would otherwise seem to do nothing at all.
    if (settings.FellToHeadless) {
        std::fputs("kalidrome: no display and no terminal, so running headless: no picture, "
                   "standard input is the keyboard (--video chooses)\n",
                   stderr);
    }
    return MakeHeadlessFrontend();
}

// --fps=display follows a window's display. A terminal does not say how often it refreshes (and
// is refreshed at most 30 times a second whatever it can do), and headless has no display at all:
// each keeps the pace it has by default, which --verbose says.
void SayPaceWithoutDisplay(const WatchSettings& settings) {
    if (!settings.Verbose || !settings.FpsOfDisplay || settings.Where == Video::Window) {
        return;
    }
    if (settings.Fps == 0) {
        std::fputs("kalidrome: --fps=display follows a window's display, and headless there is "
                   "none: the PC runs as fast as this machine allows\n",
                   stderr);
    } else {
        std::fprintf(stderr,
                     "kalidrome: --fps=display follows a window's display; a terminal does not "
                     "say how often it refreshes, so the PC keeps %u frames a second\n",
                     settings.Fps);
    }
}

} // namespace

void InstallChosenFrontend(const WatchSettings& settings) {
    SayPaceWithoutDisplay(settings);
    InstallFrontend(MakeFrontend(settings));
    LimitFrameRate(settings.Fps);
}

} // namespace platform

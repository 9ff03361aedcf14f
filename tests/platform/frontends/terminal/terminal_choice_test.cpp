// Which way of drawing a terminal is known to show, from its environment.
#include "platform/frontends/terminal/terminal_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using platform::DrawingKind;

TEST(TerminalChoice, SextantsOnlyWhereTheTerminalIsKnownToDrawThem) {
    struct Case {
        const char* Name;
        // The whole environment the case sees: a variable left out here reads as unset, not as
        // empty.
        std::map<std::string, std::string> Variables;
        DrawingKind Kind;
    };
    // Some rows work in pairs. "foot-extra" gives sextants and "footprint" halves, so a bare
    // prefix match on "foot" would fail. KITTY_WINDOW_ID=1 gives sextants under xterm-256color but
    // halves once TERM and TMUX name tmux, so the multiplexer has to outweigh it.
    const Case cases[] = {
        {"kitty", {{"TERM", "xterm-kitty"}}, DrawingKind::Sextants},
        {"kitty by its window",
         {{"TERM", "xterm-256color"}, {"KITTY_WINDOW_ID", "1"}},
         DrawingKind::Sextants},
        {"foot", {{"TERM", "foot"}}, DrawingKind::Sextants},
        {"foot's other entry", {{"TERM", "foot-extra"}}, DrawingKind::Sextants},
        {"WezTerm",
         {{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "WezTerm"}},
         DrawingKind::Sextants},
        {"Ghostty", {{"TERM", "xterm-ghostty"}}, DrawingKind::Sextants},
        {"xterm", {{"TERM", "xterm-256color"}}, DrawingKind::Halves},
        {"the Linux console", {{"TERM", "linux"}}, DrawingKind::Halves},
        {"nothing said", {}, DrawingKind::Halves},
        {"footprint is no foot", {{"TERM", "footprint"}}, DrawingKind::Halves},
        // The outer terminal of a multiplexer is not known, whatever leaked into its variables.
        {"kitty inside tmux",
         {{"TERM", "tmux-256color"}, {"TMUX", "/tmp/tmux-0/default,1,0"}, {"KITTY_WINDOW_ID", "1"}},
         DrawingKind::Halves},
        {"inside screen",
         {{"TERM", "screen.xterm-256color"}, {"STY", "1.pts-0"}},
         DrawingKind::Halves},
        {"a TERM of tmux alone", {{"TERM", "tmux"}}, DrawingKind::Halves},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The lookup reads the case's map instead of the process environment, so the result does
        // not depend on the terminal the tests run in.
        const platform::DrawingChoice choice = platform::KnownDrawing([&](const char* name) {
            const auto found = c.Variables.find(name);
            // Null for an unset name, as getenv gives. Otherwise the pointer is into the map's own
            // string, which outlives the call.
            return found != c.Variables.end() ? found->second.c_str() : nullptr;
        });
        EXPECT_EQ(choice.Kind, c.Kind);
        // A reason is required for halves as well as sextants; its wording is left free.
        EXPECT_FALSE(choice.Reason.empty());
    }
}

} // namespace

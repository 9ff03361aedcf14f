// Which way of drawing a terminal is known to show, from what its environment says it is.
#include "platform/frontends/terminal/terminal_choice.h"

#include <string_view>

namespace platform {

namespace {

// Unset and set-but-empty both come out as an empty view, so callers need one test; the view
// copies nothing and lasts only as long as the looked-up string.
std::string_view Value(const std::function<const char*(const char*)>& variable, const char* name) {
    const char* value = variable(name);
    return value != nullptr ? value : "";
}

} // namespace

DrawingChoice KnownDrawing(const std::function<const char*(const char*)>& variable) {
    const std::string_view term = Value(variable, "TERM");
    const std::string_view program = Value(variable, "TERM_PROGRAM");
    // Tested before the table, since a shell inside a multiplexer can inherit KITTY_WINDOW_ID from
    // the terminal outside and would match there.
    if (!Value(variable, "TMUX").empty() || !Value(variable, "STY").empty() ||
        term.starts_with("screen") || term.starts_with("tmux")) {
        return {DrawingKind::Halves, "inside tmux or screen, whose outer terminal is not known",
                true};
    }
    struct Known {
        bool Matches;
        const char* Name;
    };
    // The first match wins, but every row leads to sextants, so the order decides only the name in
    // Reason.
    const Known known[] = {
        {term == "xterm-kitty" || !Value(variable, "KITTY_WINDOW_ID").empty(), "kitty"},
        {term == "foot" || term.starts_with("foot-"), "foot"},
        {program == "WezTerm", "WezTerm"},
        {program == "ghostty" || term == "xterm-ghostty", "Ghostty"},
    };
    for (const Known& k : known) {
        if (k.Matches) {
            return {DrawingKind::Sextants, std::string(k.Name) + " draws sextants itself"};
        }
    }
    // Multiplexer stays false here, which tells this result from the other Halves.
    return {DrawingKind::Halves, "a terminal not known to draw sextants"};
}

} // namespace platform

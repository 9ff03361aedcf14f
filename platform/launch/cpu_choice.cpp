// Choosing the system's code path from --cpu or KALIDROME_CPU.
#include "platform/launch/cpu_choice.h"

#include "platform/pc/quoted_text.h"

#include <algorithm>

namespace platform {

namespace {

// "baseline, sse2 or avx2".
std::string Listed(std::span<const std::string_view> names) {
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            // With three names, i = 1 compares 2 with 3 and adds ", ", then i = 2 compares 3 with
            // 3 and adds " or "; a single name gets neither.
            list += i + 1 == names.size() ? " or " : ", ";
        }
        list += names[i];
    }
    return list;
}

bool Contains(std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

CpuChoice ChooseCpuPath(const std::optional<Given>& given, const CpuPaths& paths) {
    CpuChoice choice;
    // With nothing given, all three strings stay empty, and the empty Path stands for the fastest.
    if (!given) {
        return choice;
    }
    // The plain path, which every processor has.
    const std::string fallback(paths.Available.front());
    // Known is tested before Available, so a misspelt name is answered with the list of names and
    // not blamed on the processor. The front() above needs at least one entry in Available, even
    // when the given name is good.
    if (!Contains(paths.Known, given->Value)) {
        const std::string refusal = MustBe(*given, Listed(paths.Known));
        if (given->FromCommandLine) {
            choice.Problem = refusal;
        } else {
            choice.Note = refusal + "; taking " + fallback;
            choice.Path = fallback;
        }
        return choice;
    }
    if (!Contains(paths.Available, given->Value)) {
        choice.Note = given->Name + " " + QuotedForMessage(given->Value) +
                      ": this processor lacks it; taking " + fallback;
        choice.Path = fallback;
        return choice;
    }
    choice.Path = given->Value;
    return choice;
}

} // namespace platform

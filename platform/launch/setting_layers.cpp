// The words of the layered settings: the file's unknown keys, and where a setting came from.
#include "platform/launch/setting_layers.h"

#include "platform/pc/quoted_text.h"

namespace platform {

size_t OptionIndex(std::span<const OptionForm> forms, std::string_view name) {
    size_t i = 0;
    // Without a match the scan ends at forms.size(); OriginsOf indexes upper with the result
    // unchecked, so the kept settings' names must be in the table.
    while (i < forms.size() && forms[i].Long != name) {
        ++i;
    }
    return i;
}

size_t KeptIndex(std::span<const KeptSetting> kept, std::string_view key) {
    size_t k = 0;
    // An unknown key ends at kept.size(), which TakeFileLines tests for before it calls
    // UnknownSetting.
    while (k < kept.size() && kept[k].Key != key) {
        ++k;
    }
    return k;
}

std::string UnknownSetting(const SettingsFile& file, const SettingsEntry& entry,
                           std::span<const KeptSetting> kept) {
    std::string known;
    for (size_t k = 0; k < kept.size(); ++k) {
        if (k > 0) {
            known += k + 1 == kept.size() ? " and " : ", ";
        }
        known += kept[k].Key;
    }
    return AtLine(file.Path, entry.Line) + "setting " + QuotedForMessage(entry.Key) +
           " is not known; the settings are " + known;
}

std::string OriginText(const Origin& origin) {
    switch (origin.From) {
    case Source::CommandLine:
    case Source::Variable:
        return origin.Name;
    case Source::File:
        return PathForMessage(origin.Name) + ":" + std::to_string(origin.Line);
    case Source::Default:
        break;
    }
    return "default";
}

namespace layers {

std::vector<Origin> OriginsOf(std::span<const OptionForm> forms, std::span<const KeptSetting> kept,
                              const Upper& upper, const std::vector<size_t>& givenOnLine,
                              const SettingsFile& file,
                              const std::vector<const SettingsEntry*>& lastLine) {
    std::vector<Origin> origins;
    // Sources are tried from the highest down, the reverse of the order in which MakeUp applies
    // them; the variable and file steps write only while From is still Default.
    for (size_t k = 0; k < kept.size(); ++k) {
        const size_t key = OptionIndex(forms, kept[k].Key);
        // Without a second option, other equals key, and the loops below test one index twice to
        // no effect.
        const size_t other = kept[k].Other.empty() ? key : OptionIndex(forms, kept[k].Other);
        Origin origin;
        // These indices come in the order typed and each has a value, so upper[i] needs no test.
        // After --fullscreen --no-fullscreen, the origin names --no-fullscreen.
        for (const size_t i : givenOnLine) {
            if (i == key || i == other) {
                origin = {Source::CommandLine, upper[i]->Name, 0}; // the last given stays
            }
        }
        for (const size_t i : {key, other}) {
            if (origin.From == Source::Default && upper[i] && !upper[i]->FromCommandLine) {
                origin = {Source::Variable, upper[i]->Name, 0};
            }
        }
        if (origin.From == Source::Default && lastLine[k] != nullptr) {
            origin = {Source::File, file.Path, lastLine[k]->Line};
        }
        // Pushed even when still Default, so that origins[k] belongs to kept[k].
        origins.push_back(origin);
    }
    return origins;
}

} // namespace layers

} // namespace platform

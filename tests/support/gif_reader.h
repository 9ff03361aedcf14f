// Reading an animated GIF back with giflib: its frames, their rectangles, colours and timing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace support {

struct GifFrame {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Indices; // Width x Height, row-major
    bool HasOwnColours = false;
    std::vector<std::array<uint8_t, 3>> Colours; // the table the frame is shown with
    int Delay = -1;                              // hundredths of a second, -1 without a control
    int Disposal = -1;
};

struct DecodedGif {
    int Width = 0;
    int Height = 0;
    int AspectByte = 0;
    std::vector<std::array<uint8_t, 3>> GlobalColours;
    bool LoopsForever = false; // the NETSCAPE2.0 extension with a repeat count of 0
    std::vector<GifFrame> Frames;
};

// Returns false, with the reason in *error when given, if the file is not a readable GIF.
bool ReadGif(const std::string& path, DecodedGif& gif, std::string* error = nullptr);

// The whole canvas of indices after each frame, each frame's rectangle laid over the one before,
// as a viewer shows frames that are left in place.
std::vector<std::vector<uint8_t>> ComposeFrames(const DecodedGif& gif);

} // namespace support

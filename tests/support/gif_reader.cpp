// An animated GIF decoded with giflib's reader, and its frames composed into whole screens.
#include "tests/support/gif_reader.h"

#include <gif_lib.h>

#include <cstring>

namespace support {

namespace {

// Copies the table out of giflib's memory; a null map gives an empty one.
std::vector<std::array<uint8_t, 3>> ColoursOf(const ColorMapObject* map) {
    std::vector<std::array<uint8_t, 3>> colours;
    if (map != nullptr) {
        for (int i = 0; i < map->ColorCount; ++i) {
            colours.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
        }
    }
    return colours;
}

// NETSCAPE2.0, then a sub-block of 1 and a little-endian repeat count.
bool LoopsForever(const SavedImage& image) {
    // Looks at neighbouring pairs of blocks, the name and then its data, so fewer than two blocks
    // never enter the loop.
    for (int i = 0; i + 1 < image.ExtensionBlockCount; ++i) {
        const ExtensionBlock& name = image.ExtensionBlocks[i];
        const ExtensionBlock& data = image.ExtensionBlocks[i + 1];
        // The byte counts are tested before the bytes, which keeps memcmp and the indexing inside
        // each block.
        if (name.Function == APPLICATION_EXT_FUNC_CODE && name.ByteCount == 11 &&
            std::memcmp(name.Bytes, "NETSCAPE2.0", 11) == 0 && data.ByteCount == 3 &&
            data.Bytes[0] == 1) {
            // The first matching pair decides. A count of 5 is stored as bytes 5, 0 and gives
            // false; only 0, 0 means forever.
            return data.Bytes[1] == 0 && data.Bytes[2] == 0;
        }
    }
    return false;
}

} // namespace

bool ReadGif(const std::string& path, DecodedGif& gif, std::string* error) {
    int code = 0;
    GifFileType* file = DGifOpenFileName(path.c_str(), &code);
    if (file == nullptr) {
        if (error != nullptr) {
            *error = GifErrorString(code);
        }
        return false;
    }
    if (DGifSlurp(file) != GIF_OK) {
        // The error code lives in the file object, so it has to be read before DGifCloseFile frees
        // that object.
        if (error != nullptr) {
            *error = GifErrorString(file->Error);
        }
        DGifCloseFile(file, &code);
        return false;
    }
    // Reset only once decoding has succeeded: a failed read leaves the caller's gif as it was.
    gif = DecodedGif{};
    gif.Width = file->SWidth;
    gif.Height = file->SHeight;
    gif.AspectByte = file->AspectByte;
    gif.GlobalColours = ColoursOf(file->SColorMap);
    // Only the extension blocks saved with the first image are searched.
    gif.LoopsForever = file->ImageCount > 0 && LoopsForever(file->SavedImages[0]);
    for (int i = 0; i < file->ImageCount; ++i) {
        const SavedImage& image = file->SavedImages[i];
        GifFrame frame;
        frame.Left = image.ImageDesc.Left;
        frame.Top = image.ImageDesc.Top;
        frame.Width = image.ImageDesc.Width;
        frame.Height = image.ImageDesc.Height;
        const size_t size = static_cast<size_t>(frame.Width) * static_cast<size_t>(frame.Height);
        // The pixels are copied because RasterBits belongs to giflib and goes away with the close
        // below.
        frame.Indices.assign(image.RasterBits, image.RasterBits + size);
        frame.HasOwnColours = image.ImageDesc.ColorMap != nullptr;
        frame.Colours =
            frame.HasOwnColours ? ColoursOf(image.ImageDesc.ColorMap) : gif.GlobalColours;
        GraphicsControlBlock control{};
        // A frame without a graphics control block keeps the -1 defaults for Delay and Disposal.
        if (DGifSavedExtensionToGCB(file, i, &control) == GIF_OK) {
            frame.Delay = control.DelayTime;
            frame.Disposal = control.DisposalMode;
        }
        gif.Frames.push_back(std::move(frame));
    }
    DGifCloseFile(file, &code);
    return true;
}

std::vector<std::vector<uint8_t>> ComposeFrames(const DecodedGif& gif) {
    std::vector<std::vector<uint8_t>> screens;
    // The canvas starts filled with index 0, which remains wherever no frame has painted yet.
    std::vector<uint8_t> canvas(static_cast<size_t>(gif.Width) * static_cast<size_t>(gif.Height));
    for (const GifFrame& frame : gif.Frames) {
        for (int y = 0; y < frame.Height; ++y) {
            for (int x = 0; x < frame.Width; ++x) {
                const int cx = frame.Left + x;
                const int cy = frame.Top + y;
                // Clips at the right and bottom edges: on a canvas 320 wide, a frame with Left 300
                // and Width 40 lands only its columns 0..19.
                if (cx < gif.Width && cy < gif.Height) {
                    canvas[static_cast<size_t>(cy * gif.Width + cx)] =
                        frame.Indices[static_cast<size_t>(y * frame.Width + x)];
                }
            }
        }
        // Stores a copy; the canvas itself carries on, so the next frame is laid over this one.
        screens.push_back(canvas);
    }
    return screens;
}

} // namespace support

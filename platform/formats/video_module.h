// The recorder's video module: the one part of the program that links FFmpeg, opened only when a
// video is asked for.
//
// FFmpeg's libraries pull in some 136 others (41 ms and 28 MB at start, with static initialisers
// of their own) that a recording of PNGs or digests never uses, and a broken FFmpeg installation
// should cost only the video. So the encoder is a shared module beside the programs, found from
// the running executable's own path (a relocated install finds its own module, never another
// one on the library path), and loaded with dlopen on first use.
#pragma once

#include "platform/formats/video_file.h"
#include "platform/pc/screen.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// What one video is made of, as the recorder asks for it.
struct VideoEncoderSettings {
    VideoFormat Format = VideoFormat::Mkv;
    // The picture's size; 320x200 for FFV1.
    VideoSize Size;
    // The shape of one sample, which makes the picture show at 4:3.
    AspectRatio SampleAspect{1, 1};
    // Where the screen lies in the picture, and how it is scaled; black around it.
    VideoPlacement Placement;
    // At most the container's FastestVideoRate.
    uint32_t FramesPerSecond = 70;
};

// The module's encoder, known to the recorder only through the calls below.
struct VideoEncoder;

// A reason for a failure, as the module writes it: plain bytes, since the module and the program
// may each carry their own copy of the C++ library, and nothing of it crosses between them.
struct VideoEncoderError {
    char Text[512];
};

// The program's own writer, for a video that goes to a pipe, device or socket as it is made: it
// takes the bytes in order and answers false when they could not all be written. FFmpeg's pipe
// writer would wait in write() for a reader that holds the pipe open but stopped reading, and no
// stop signal ends that wait; the program's waits in short steps and gives up when a stop is
// asked, as it does for its other files.
struct VideoSink {
    void* Context;
    bool (*Write)(void* context, const uint8_t* bytes, size_t size);
};

// The module's entry points. Each call that can fail returns false (or null), with the reason in
// *error. Open writes to the FFmpeg URL given (a file through /proc/self/fd, which the MP4 muxer
// reads back), or, where sink is not null, only through the sink, as a stream that cannot seek.
struct VideoEncoderCalls {
    uint32_t Interface;
    VideoEncoder* (*Open)(const char* url, const VideoSink* sink,
                          const VideoEncoderSettings* settings, VideoEncoderError* error);
    bool (*AddFrame)(VideoEncoder* encoder, const uint8_t* pixels, const DacPalette* palette,
                     VideoEncoderError* error);
    bool (*Finish)(VideoEncoder* encoder, VideoEncoderError* error);
    void (*Close)(VideoEncoder* encoder);
};

// The version of VideoEncoderCalls; a module built for another one is refused.
constexpr uint32_t VideoEncoderInterface = 4;

// The module exports one C function of this name and type, returning its table.
constexpr char VideoEncoderEntryName[] = "KalidromeVideoEncoderCalls";
using VideoEncoderEntry = const VideoEncoderCalls* (*)();

// Loads the module on the first call and returns its table; null, with a one-line reason that
// names what is missing in *error, when the module or one of FFmpeg's libraries cannot be loaded.
const VideoEncoderCalls* LoadVideoEncoder(std::string* error);

} // namespace platform

// The next screen painted on a thread of its own while the encoder takes the one before: painting
// 1600x1200 costs about as much of the recorder's thread as handing the picture to x264 does.
//
// Two frames take turns: while the painter fills one, the encoder is given the other, which it
// has copied by the time the next screen arrives. The bytes are those of painting in turn: every
// frame is painted whole before the encoder sees it, in the same order.
#pragma once

#include "platform/formats/video_module.h"
#include "platform/video/codec_setup.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <pthread.h>

namespace platform {

class PaintAhead {
public:
    explicit PaintAhead(const VideoEncoderSettings& settings);
    PaintAhead(const PaintAhead&) = delete;
    PaintAhead& operator=(const PaintAhead&) = delete;
    // Stops the painter; the frames go with it.
    ~PaintAhead();

    // Makes the two frames in the encoder's size and format. False, with the reason, when there
    // is no memory for them.
    bool Open(const AVCodecContext* codec, std::string* error);

    // Hands over the next screen to paint and gives back the one handed over before it, painted
    // (null the first time). The frame stays the caller's until the next call. False, with the
    // reason, when the painter could not make its frame writable.
    bool Take(const uint8_t* pixels, const DacPalette& palette, AVFrame** painted,
              std::string* error);

    // The last screen handed over, painted (null if none is left).
    bool Last(AVFrame** painted, std::string* error);

private:
    static void* Start(void* self);
    void Work();
    bool Wait(AVFrame** painted, std::string* error);

    FramePainter painter_;
    AVFrame* frames_[2] = {nullptr, nullptr};
    // The screen and palette being painted, and into which frame.
    std::vector<uint8_t> screen_;
    DacPalette palette_{};
    int target_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    // A screen handed over and not yet given back painted.
    bool held_ = false;
    bool pending_ = false;
    bool painting_ = false;
    bool stopping_ = false;
    std::string failure_;
    // A plain POSIX thread: std::thread starts its function by a virtual call, which the
    // sanitizer build checks by probing memory through a pipe, and a recorder that has run out
    // of descriptors would then stop with a false report instead of its own message.
    pthread_t worker_{};
    bool started_ = false;
};

} // namespace platform

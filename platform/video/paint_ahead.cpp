// The painter thread and its two frames, handed back and forth with the recorder's thread.
#include "platform/video/paint_ahead.h"

#include <cstring>

#include <signal.h>

namespace platform {

namespace {

constexpr size_t ScreenBytes = static_cast<size_t>(ScreenWidth) * ScreenHeight;

} // namespace

PaintAhead::PaintAhead(const VideoEncoderSettings& settings)
    : painter_(settings), screen_(ScreenBytes) {}

PaintAhead::~PaintAhead() {
    if (started_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        pthread_join(worker_, nullptr);
    }
    av_frame_free(&frames_[0]);
    av_frame_free(&frames_[1]);
}

bool PaintAhead::Open(const AVCodecContext* codec, std::string* error) {
    for (AVFrame*& frame : frames_) {
        frame = av_frame_alloc();
        if (frame == nullptr) {
            SetError(error, "out of memory");
            return false;
        }
        frame->format = codec->pix_fmt;
        frame->width = codec->width;
        frame->height = codec->height;
        const int status = av_frame_get_buffer(frame, 0);
        if (status < 0) {
            SetError(error, AvError(status));
            return false;
        }
    }
    // The painter takes no signal: the recorder's stop requests go to its own thread, which then
    // finishes or abandons the video in order.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    const int status = pthread_create(&worker_, nullptr, &PaintAhead::Start, this);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (status != 0) {
        SetError(error, std::string("cannot start the painter: ") + std::strerror(status));
        return false;
    }
    started_ = true;
    return true;
}

void* PaintAhead::Start(void* self) {
    static_cast<PaintAhead*>(self)->Work();
    return nullptr;
}

// Waits for the screen handed over before, if any, and gives its frame.
bool PaintAhead::Wait(AVFrame** painted, std::string* error) {
    *painted = nullptr;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !pending_ && !painting_; });
    if (!failure_.empty()) {
        SetError(error, failure_);
        return false;
    }
    if (held_) {
        *painted = frames_[target_];
        held_ = false;
    }
    return true;
}

bool PaintAhead::Take(const uint8_t* pixels, const DacPalette& palette, AVFrame** painted,
                      std::string* error) {
    if (!Wait(painted, error)) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The frame just given back is the caller's now: the painter takes the other one.
        if (*painted != nullptr) {
            target_ = 1 - target_;
        }
        std::memcpy(screen_.data(), pixels, ScreenBytes);
        palette_ = palette;
        pending_ = true;
        held_ = true;
    }
    changed_.notify_all();
    return true;
}

bool PaintAhead::Last(AVFrame** painted, std::string* error) {
    return Wait(painted, error);
}

void PaintAhead::Work() {
    for (;;) {
        AVFrame* frame = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || pending_; });
            if (stopping_) {
                return;
            }
            pending_ = false;
            painting_ = true;
            frame = frames_[target_];
        }
        // The encoder has let go of the frame by now, so this copies nothing.
        const int status = av_frame_make_writable(frame);
        if (status >= 0) {
            painter_.Paint(screen_.data(), palette_, frame);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            painting_ = false;
            if (status < 0) {
                failure_ = AvError(status);
            }
        }
        changed_.notify_all();
    }
}

} // namespace platform

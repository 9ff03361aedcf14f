// VP9's segments: buffered screens handed to worker threads, each segment's packets written in
// order as soon as the segments before it are.
#include "platform/video/segments.h"

#include "platform/video/codec_setup.h"

#include <algorithm>
#include <cstring>

#include <pthread.h>
#include <sched.h>
#include <signal.h>

namespace platform {

namespace {

// How many segments run at once: a third of the cores this process may use (libvpx keeps about
// three busy with its six threads), at most two, since each encoder holds some 175 MB at
// 1600x1200 whatever it encodes (93 MB of it the token buffer libvpx clears when it starts). Two
// already encode some 100 frames a second there; a third adds about as much to the speed as to
// the memory (360 frames in 2.4 to 3.2 s against 3.4 to 3.6, at a peak of 632 MB against 438).
int WorkerCount() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    return std::clamp(usable / 3, 1, 2);
}

constexpr size_t ScreenBytes = static_cast<size_t>(ScreenWidth) * ScreenHeight;

} // namespace

SegmentedEncoder::Segment::~Segment() {
    for (AVPacket*& packet : Packets) {
        av_packet_free(&packet);
    }
}

SegmentedEncoder::SegmentedEncoder(const VideoEncoderSettings& settings, int segmentFrames)
    : settings_(settings), segmentFrames_(std::max(segmentFrames, 1)) {
    // The workers take no signal: the recorder's stop requests go to its own thread, which then
    // finishes or abandons the video in order.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    const int count = WorkerCount();
    for (int i = 0; i < count; ++i) {
        workers_.emplace_back([this] { Work(); });
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

SegmentedEncoder::~SegmentedEncoder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

void SegmentedEncoder::Add(const uint8_t* pixels, const DacPalette& palette) {
    if (filling_ == nullptr) {
        filling_ = std::make_unique<Segment>();
        filling_->First = nextFrame_;
        filling_->Screens.reserve(ScreenBytes * static_cast<size_t>(segmentFrames_));
        filling_->Palettes.reserve(static_cast<size_t>(segmentFrames_));
    }
    filling_->Screens.insert(filling_->Screens.end(), pixels, pixels + ScreenBytes);
    filling_->Palettes.push_back(palette);
    ++nextFrame_;
    if (filling_->Palettes.size() == static_cast<size_t>(segmentFrames_)) {
        Submit();
    }
}

void SegmentedEncoder::Submit() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        line_.push_back(std::move(filling_));
    }
    changed_.notify_all();
}

bool SegmentedEncoder::Write(Wait wait, const std::function<bool(AVPacket*, std::string*)>& write,
                             std::string* error) {
    if (wait == Wait::All && filling_ != nullptr) {
        Submit();
    }
    // One segment for each worker, while the next one fills: the recorder makes frames far faster
    // than the workers encode them, so a longer line would only hold more screens, and leave more
    // to encode after a stop request before the video is whole.
    const size_t room = workers_.size();
    for (;;) {
        std::unique_ptr<Segment> head;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const auto headDone = [&] { return !line_.empty() && line_.front()->Done; };
            if (wait == Wait::All) {
                changed_.wait(lock, [&] { return line_.empty() || headDone(); });
            } else if (wait == Wait::Room) {
                changed_.wait(lock, [&] { return line_.size() < room || headDone(); });
            }
            if (!headDone()) {
                return true;
            }
            head = std::move(line_.front());
            line_.pop_front();
            --started_;
        }
        if (!head->Failure.empty()) {
            SetError(error, head->Failure);
            return false;
        }
        for (AVPacket* packet : head->Packets) {
            if (!write(packet, error)) {
                return false;
            }
        }
    }
}

void SegmentedEncoder::Work() {
    for (;;) {
        Segment* segment = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || started_ < line_.size(); });
            if (stopping_) {
                return;
            }
            segment = line_[started_].get();
            ++started_;
        }
        Encode(*segment);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            segment->Done = true;
        }
        changed_.notify_all();
    }
}

// One segment from its first frame, a key frame, to the encoder's last packet. The frames keep
// their numbers in the whole video, so the packets need no shifting.
void SegmentedEncoder::Encode(Segment& segment) {
    std::string failure;
    AVCodecContext* codec = OpenVideoCodec(settings_, true, &failure);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    FramePainter painter(settings_);
    const auto fail = [&](const std::string& why) {
        if (failure.empty()) {
            failure = why;
        }
    };
    const auto drain = [&] {
        for (;;) {
            const int status = avcodec_receive_packet(codec, packet);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) {
                return;
            }
            if (status < 0) {
                fail(AvError(status));
                return;
            }
            segment.Packets.push_back(av_packet_clone(packet));
            av_packet_unref(packet);
        }
    };
    if (codec != nullptr && (frame == nullptr || packet == nullptr)) {
        fail("out of memory");
    }
    if (failure.empty()) {
        frame->format = codec->pix_fmt;
        frame->width = codec->width;
        frame->height = codec->height;
        const int status = av_frame_get_buffer(frame, 0);
        if (status < 0) {
            fail(AvError(status));
        }
    }
    for (size_t i = 0; failure.empty() && i < segment.Palettes.size(); ++i) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                fail("stopped");
                break;
            }
        }
        int status = av_frame_make_writable(frame);
        if (status >= 0) {
            painter.Paint(&segment.Screens[i * ScreenBytes], segment.Palettes[i], frame);
            frame->pts = segment.First + static_cast<int64_t>(i);
            // A key frame opens every segment, whatever the encoder's own count says.
            frame->pict_type = i == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
            status = avcodec_send_frame(codec, frame);
        }
        if (status < 0) {
            fail(AvError(status));
            break;
        }
        drain();
    }
    if (failure.empty()) {
        const int status = avcodec_send_frame(codec, nullptr);
        if (status < 0) {
            fail(AvError(status));
        } else {
            drain();
        }
    }
    for (AVPacket* p : segment.Packets) {
        if (p == nullptr) {
            fail("out of memory");
        }
    }
    segment.Failure = failure;
    segment.Screens = {};
    segment.Palettes = {};
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
}

} // namespace platform

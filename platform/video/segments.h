// VP9 in segments of whole key-frame intervals, each encoded on its own by a worker thread and
// joined in order: libvpx's own threads keep only about three cores busy at 1600x1200, so the
// segments are what uses the machine.
//
// The bytes stay fixed: each segment starts with a key frame and is encoded from its own frames
// alone, by an encoder of fixed settings and threads, so its packets are the same whichever worker
// takes it and however many there are; only how many segments run at once follows the cores the
// process may use.
#pragma once

#include "platform/formats/video_module.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class SegmentedEncoder {
public:
    // Each segment holds segmentFrames frames (the last one fewer).
    SegmentedEncoder(const VideoEncoderSettings& settings, int segmentFrames);
    SegmentedEncoder(const SegmentedEncoder&) = delete;
    SegmentedEncoder& operator=(const SegmentedEncoder&) = delete;
    // Stops the workers, abandoning the segments not yet written.
    ~SegmentedEncoder();

    // Takes one frame; a full segment goes to the workers.
    void Add(const uint8_t* pixels, const DacPalette& palette);

    // How long Write waits: not at all; until there is room for the next segment (so that the
    // screens held stay a few segments' worth, some 9 MB each at 70 frames a second); or, after
    // sending the last segment, until every one is written.
    enum class Wait { Ready, Room, All };

    // Passes the packets of every finished segment at the head of the line to write, in order,
    // waiting as asked. False, with the reason, when a segment's encoder failed or write refused
    // a packet.
    bool Write(Wait wait, const std::function<bool(AVPacket*, std::string*)>& write,
               std::string* error);

    // The number of segments encoded at once here.
    int Workers() const {
        return static_cast<int>(workers_.size());
    }

private:
    struct Segment {
        int64_t First = 0;
        std::vector<uint8_t> Screens;
        std::vector<DacPalette> Palettes;
        std::vector<AVPacket*> Packets;
        bool Done = false;
        std::string Failure;
        ~Segment();
    };

    void Submit();
    void Work();
    void Encode(Segment& segment);

    VideoEncoderSettings settings_;
    int segmentFrames_;
    int64_t nextFrame_ = 0;
    std::unique_ptr<Segment> filling_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Every segment handed over and not yet written, in order; the workers take the first not
    // yet started.
    std::deque<std::unique_ptr<Segment>> line_;
    size_t started_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace platform

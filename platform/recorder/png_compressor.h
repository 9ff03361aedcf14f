// The kept frames' PNGs compressed side by side on worker threads and handed back in the order of
// the frames, for the recorder to write out one after another.
//
// zlib takes most of the time of a recording of PNGs at 1600x1200, and each file is independent
// of the others, so the frames are compressed in parallel; the files themselves are still opened,
// written and named by the recorder's own thread, in order, so a full disk, a named pipe waiting
// for its reader or a stop request meet them as they would one at a time. The bytes of a file do
// not depend on which worker made them.
#pragma once

#include "platform/formats/picture_size.h"
#include "platform/pc/screen.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pthread.h>

namespace platform {

class PngCompressor {
public:
    // One kept frame: the screen as shown and its palette, and, once compressed, its PNG.
    struct Frame {
        uint64_t Number = 0;
        std::vector<uint8_t> Pixels;
        DacPalette Palette{};
        std::vector<uint8_t> Png;
        // Why the PNG could not be made; empty when it was.
        std::string Failure;
        bool Done = false;
    };

    // Starts that many worker threads (at least one is asked for), none of which takes a signal.
    PngCompressor(PixelAspect aspect, int workers);
    PngCompressor(const PngCompressor&) = delete;
    PngCompressor& operator=(const PngCompressor&) = delete;
    // Stops the workers, abandoning the frames not yet taken.
    ~PngCompressor();

    // The workers for this process: one for each core it may use but the recorder's own, at
    // most eight.
    static int WorkersHere();

    // Copies the screen and its palette into the line, to be compressed.
    void Add(uint64_t number, const uint8_t* pixels, const DacPalette& palette);

    // The oldest frame of the line once it is compressed, taken out of the line; null when the
    // line is empty, or when its oldest frame is not yet compressed and wait is false.
    std::unique_ptr<Frame> Take(bool wait);

    // Whether the line holds as many frames as it may: the caller then waits for the oldest
    // before adding another, which bounds the screens and PNGs held to two for each worker.
    bool Full();

private:
    void Compress(Frame& frame) const;
    static void* RunWorker(void* compressor);
    void Work();

    PixelAspect aspect_;
    size_t limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Every frame added and not yet taken, in order; the workers take the first not yet started.
    std::deque<std::unique_ptr<Frame>> line_;
    size_t started_ = 0;
    bool stopping_ = false;
    // POSIX threads rather than std::thread, whose start and end call through an object of
    // dynamic type: a sanitizer build checks each such call's type with a pipe of its own, and
    // where the run's files have used up every descriptor that check gives a false fault.
    std::vector<pthread_t> workers_;
};

} // namespace platform

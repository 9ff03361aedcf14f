// The PNGs' workers: screens copied into a line, compressed by whichever worker is free, taken
// back from the head of the line in order.
#include "platform/recorder/png_compressor.h"

#include "platform/formats/png_file.h"

#include <algorithm>

#include <pthread.h>
#include <sched.h>
#include <signal.h>

namespace platform {

namespace {

constexpr size_t ScreenBytes = static_cast<size_t>(ScreenWidth) * ScreenHeight;

} // namespace

int PngCompressor::WorkersHere() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    return std::clamp(usable - 1, 1, 8);
}

PngCompressor::PngCompressor(PixelAspect aspect, int workers)
    : aspect_(aspect), limit_(2 * static_cast<size_t>(std::max(workers, 1))) {
    // The workers take no signal: the recorder's stop requests go to its own thread, which
    // writes or abandons the frames in order.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    // A thread the system refuses (a limit of processes reached) leaves fewer workers; with none
    // at all, Add compresses each frame itself.
    for (int i = 0; i < std::max(workers, 1); ++i) {
        pthread_t worker{};
        if (pthread_create(&worker, nullptr, RunWorker, this) != 0) {
            break;
        }
        workers_.push_back(worker);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

PngCompressor::~PngCompressor() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (const pthread_t worker : workers_) {
        pthread_join(worker, nullptr);
    }
}

void PngCompressor::Add(uint64_t number, const uint8_t* pixels, const DacPalette& palette) {
    auto frame = std::make_unique<Frame>();
    frame->Number = number;
    frame->Pixels.assign(pixels, pixels + ScreenBytes);
    frame->Palette = palette;
    if (workers_.empty()) {
        Compress(*frame);
        frame->Done = true;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        line_.push_back(std::move(frame));
    }
    changed_.notify_all();
}

bool PngCompressor::Full() {
    std::lock_guard<std::mutex> lock(mutex_);
    return line_.size() >= limit_;
}

std::unique_ptr<PngCompressor::Frame> PngCompressor::Take(bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wait) {
        changed_.wait(lock, [&] { return line_.empty() || line_.front()->Done; });
    }
    if (line_.empty() || !line_.front()->Done) {
        return nullptr;
    }
    std::unique_ptr<Frame> head = std::move(line_.front());
    line_.pop_front();
    --started_;
    return head;
}

void PngCompressor::Compress(Frame& frame) const {
    std::string failure;
    if (!EncodeIndexedPng(frame.Pixels.data(), ScreenWidth, ScreenHeight, frame.Palette, aspect_,
                          frame.Png, &failure)) {
        frame.Failure = failure.empty() ? "out of memory" : failure;
    }
}

void* PngCompressor::RunWorker(void* compressor) {
    static_cast<PngCompressor*>(compressor)->Work();
    return nullptr;
}

void PngCompressor::Work() {
    for (;;) {
        Frame* frame = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || started_ < line_.size(); });
            if (stopping_) {
                return;
            }
            frame = line_[started_].get();
            ++started_;
        }
        Compress(*frame);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            frame->Done = true;
        }
        changed_.notify_all();
    }
}

} // namespace platform

// The recording frontend: a simulated clock, a keystroke after the last frame, every kept frame
// written out as it is shown.
#include "platform/recorder/recorder.h"

#include "platform/pc/quoted_text.h"

#include "platform/formats/frame_digest.h"
#include "platform/formats/gif_file.h"
#include "platform/formats/png_file.h"
#include "platform/formats/staged_file.h"
#include "platform/pc/frontend.h"
#include "platform/pc/program_name.h"
#include "platform/pc/quoted_text.h"
#include "platform/pc/stop_request.h"
#include "platform/pc/vga.h"
#include "platform/recorder/png_compressor.h"
#include "platform/recorder/progress_line.h"

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace platform {

std::string PngFrameName(uint64_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05" PRIu64 ".png", frame);
    return name;
}

namespace {

// Whether a name is one that the recorder gives a frame among the PNGs: "frame-", five digits or
// more, ".png".
bool IsPngFrameName(std::string_view name) {
    constexpr std::string_view Prefix = "frame-";
    constexpr std::string_view Suffix = ".png";
    if (name.size() < Prefix.size() + 5 + Suffix.size() || !name.starts_with(Prefix) ||
        !name.ends_with(Suffix)) {
        return false;
    }
    return name.substr(Prefix.size(), name.size() - Prefix.size() - Suffix.size())
               .find_first_not_of("0123456789") == std::string_view::npos;
}

// Asked by a file's open while it waits for a named pipe's reader.
bool StopWasAsked() {
    return StopSignal() != 0;
}

class Recorder final : public Frontend {
public:
    explicit Recorder(const RecorderOptions& options)
        : options_(options), progress_(!options.Quiet && StderrIsTerminal(), options.Frames) {
        pngPath_.reserve(options_.PngDirectory.size() + 32);
    }

    ~Recorder() override {
        Restore();
    }

    // The recorder has no display to switch. The mesh has loaded when the driver asks for mode
    // 13h, so the PNGs' folder is made then, and the other files are created after it, since
    // they may lie inside it; text mode is where the run's files are completed.
    void EnterGraphicsMode() override;
    void EnterTextMode() override;

    bool PollKeystroke() override;

    DosTime TimeOfDay() override {
        return SimulatedTimeOfDay(frame_, options_.FramesPerSecond);
    }

    void Restore() override;

private:
    void MakePngFolder();
    void CreateFiles();
    void Capture(uint64_t frame);
    void TakeCompressedPngs(bool all);
    void Keep(uint64_t frame, const uint8_t* pixels, const DacPalette& palette);
    bool WritePng(uint64_t frame, const PngCompressor::Frame& compressed);
    void StopOrFail(const std::string& file, const std::string& reason);
    void WriteDigest(uint64_t frame, const uint8_t* pixels, const DacPalette& palette);
    void StopUnlessStopped(bool stopped, const std::string& file, const std::string& reason);
    bool VideoWasStopped() const;
    [[noreturn]] void Stop(const std::string& file, const std::string& reason,
                           const char* verb = "write");

    RecorderOptions options_;
    uint64_t frame_ = 0;
    uint64_t kept_ = 0;
    // False once a frame's PNG was given up for a stop: it and the frames after it are not kept.
    bool keeping_ = true;
    bool filesCreated_ = false;
    // The PNGs being compressed, while PNGs are written.
    std::unique_ptr<PngCompressor> pngs_;
    std::vector<std::string> madeFolders_;
    std::string pngPath_;
    StagedFile digests_;
    GifAnimation gif_;
    VideoRecording video_;
    ProgressLine progress_;
};

void Recorder::CreateFiles() {
    // The files are staged: the names given are untouched until the normal shut-down, so a run
    // that fails keeps an earlier list, animation or video, and naming the mesh does not destroy
    // it before it is read. A named pipe waits for its reader, and a stop meanwhile ends the run
    // before its first frame. The twins that killed runs left beside these names go first.
    for (const std::string* path :
         {&options_.DigestsPath, &options_.GifPath, &options_.VideoPath}) {
        if (!path->empty()) {
            RemoveStaleTwinsOf(*path);
        }
    }
    if (!options_.DigestsPath.empty()) {
        std::string error;
        if (!OpenStagedFile(options_.DigestsPath, digests_, &error, StopWasAsked)) {
            StopOrFail(options_.DigestsPath, error);
        }
    }
    if (!options_.GifPath.empty()) {
        std::string error;
        if (!gif_.Open(options_.GifPath, GifFrameDelay(options_.FramesPerSecond),
                       options_.GifAspect, &error, StopWasAsked)) {
            StopOrFail(options_.GifPath, error);
        }
    }
    if (!options_.VideoPath.empty()) {
        std::string error;
        if (!video_.Open(options_.VideoPath, options_.Video, options_.VideoPictureSize,
                         options_.FramesPerSecond, &error, StopWasAsked)) {
            StopOrFail(options_.VideoPath, error);
        }
    }
}

// A file that could not be opened because a stop came while it waited is the stop's doing, not a
// failure: the run ends as any run stopped before its first frame.
void Recorder::StopOrFail(const std::string& file, const std::string& reason) {
    if (StopSignal() != 0) {
        EndStoppedRun();
    }
    Stop(file, reason);
}

bool Recorder::PollKeystroke() {
    if (frame_ < options_.Frames) {
        if (frame_ >= options_.First) {
            Capture(frame_);
        }
        ++frame_;
        progress_.Show(frame_);
    }
    return frame_ >= options_.Frames;
}

// The frame is complete in video memory when the driver asks for the keyboard, so this is where
// it is kept: the screen as shown, all 200 rows through the DAC. With PNGs, the screen goes to
// their workers first, and the frame is kept, its PNG and every other file written, when its PNG
// is compressed and the frames before it are kept: the files see the frames in order, as if each
// were written at once.
void Recorder::Capture(uint64_t frame) {
    if (!keeping_) {
        return;
    }
    if (pngs_ == nullptr) {
        Keep(frame, VideoMemory(), CurrentPalette());
        return;
    }
    pngs_->Add(frame, VideoMemory(), CurrentPalette());
    TakeCompressedPngs(false);
}

// Keeps the frames whose PNGs are compressed, oldest first: those ready now, and while the line is
// full, the oldest even if it must be waited for; or, with all, every frame in the line.
void Recorder::TakeCompressedPngs(bool all) {
    while (pngs_ != nullptr) {
        std::unique_ptr<PngCompressor::Frame> compressed = pngs_->Take(all || pngs_->Full());
        if (compressed == nullptr) {
            return;
        }
        if (!WritePng(compressed->Number, *compressed)) {
            // The frames after it are not kept either.
            keeping_ = false;
            pngs_.reset();
            return;
        }
        Keep(compressed->Number, compressed->Pixels.data(), compressed->Palette);
    }
}

void Recorder::Keep(uint64_t frame, const uint8_t* pixels, const DacPalette& palette) {
    if (digests_.Stream != nullptr) {
        WriteDigest(frame, pixels, palette);
    }
    if (gif_.IsOpen()) {
        std::string error;
        if (!gif_.AddFrame(pixels, palette, &error)) {
            StopUnlessStopped(gif_.WritingWasStopped(), options_.GifPath, error);
            gif_.Discard();
        }
    }
    if (video_.IsOpen()) {
        std::string error;
        if (!video_.AddFrame(pixels, palette, &error)) {
            StopUnlessStopped(VideoWasStopped(), options_.VideoPath, error);
        }
    }
    ++kept_;
}

// False when a stop came while the frame's name, a named pipe, waited for its reader: the frame
// is then not kept at all, and the run ends with the frames before it.
bool Recorder::WritePng(uint64_t frame, const PngCompressor::Frame& compressed) {
    pngPath_.assign(options_.PngDirectory);
    pngPath_.append("/");
    pngPath_.append(PngFrameName(frame));
    if (!compressed.Failure.empty()) {
        Stop(pngPath_, compressed.Failure);
    }
    std::string error;
    if (!WritePngBytes(pngPath_, compressed.Png, &error, StopWasAsked)) {
        if (StopSignal() != 0) {
            return false;
        }
        Stop(pngPath_, error);
    }
    return true;
}

// Each line is flushed as it is written, so a write that fails stops the run at that frame.
void Recorder::WriteDigest(uint64_t frame, const uint8_t* pixels, const DacPalette& palette) {
    errno = 0;
    if (std::fprintf(digests_.Stream, "%" PRIu64 " %016" PRIx64 "\n", frame,
                     ScreenDigest(pixels, palette)) < 0 ||
        std::fflush(digests_.Stream) != 0) {
        const int problem = errno != 0 ? errno : EIO;
        // The reader of a pipe went away, and its SIGPIPE asked for the stop: that is the end of
        // the run, as any stop signal is, not a failure. The list goes nowhere now; the other
        // files are published with the frames so far.
        // So is a reader that stopped reading while a stop was asked: it keeps what it took.
        if ((problem == EPIPE && StopSignal() == SIGPIPE) || WritingWasStopped(digests_)) {
            DiscardStagedFile(digests_);
            return;
        }
        Stop(options_.DigestsPath, std::strerror(problem));
    }
}

void Recorder::EnterGraphicsMode() {
    if (filesCreated_) {
        return;
    }
    filesCreated_ = true;
    MakePngFolder();
    if (!options_.PngDirectory.empty()) {
        pngs_ = std::make_unique<PngCompressor>(options_.PngAspect, PngCompressor::WorkersHere());
    }
    CreateFiles();
}

void Recorder::MakePngFolder() {
    if (options_.PngDirectory.empty()) {
        return;
    }
    // The folders that are not there yet, deepest first: the ones this run makes, and removes
    // again if it ends with nothing in them.
    std::error_code problem;
    for (std::filesystem::path folder = std::filesystem::absolute(options_.PngDirectory, problem);
         !problem && !folder.empty() &&
         !std::filesystem::exists(std::filesystem::symlink_status(folder));
         folder = folder.parent_path()) {
        if (folder.has_filename()) {
            madeFolders_.push_back(folder.string());
        }
    }
    problem.clear();
    std::filesystem::create_directories(options_.PngDirectory, problem);
    if (!problem && !std::filesystem::is_directory(options_.PngDirectory, problem) && !problem) {
        problem = std::make_error_code(std::errc::not_a_directory);
    }
    if (problem) {
        Stop(options_.PngDirectory, problem.message(), "create");
    }
    RemoveStaleTwinsIn(options_.PngDirectory, IsPngFrameName);
}

// The normal shut-down, also the one a stop signal leads to: the files are published here. A run
// stopped before its first kept frame has nothing to show, so it publishes nothing and every
// earlier file stays as it was.
void Recorder::EnterTextMode() {
    // The frames made are kept first, their PNGs written, whatever ended the run.
    TakeCompressedPngs(true);
    pngs_.reset();
    progress_.Clear();
    if (kept_ == 0) {
        Restore();
        return;
    }
    if (gif_.IsOpen()) {
        std::string error;
        if (!gif_.Finish(&error)) {
            StopUnlessStopped(gif_.WritingWasStopped(), options_.GifPath, error);
        }
    }
    if (video_.IsOpen()) {
        std::string error;
        if (!video_.Finish(&error)) {
            StopUnlessStopped(VideoWasStopped(), options_.VideoPath, error);
        }
    }
    if (digests_.Stream != nullptr) {
        std::string error;
        if (!PublishStagedFile(digests_, &error)) {
            StopUnlessStopped(WritingWasStopped(digests_), options_.DigestsPath, error);
        }
    }
}

// A run that ends any other way than through text mode leaves no half-written file, and the
// files of an earlier run under the same names as they were.
// A PNG folder that this run made and left empty (a file that failed before the first frame, a
// stop before it) goes too; one with anything in it stays, as rmdir leaves it.
void Recorder::Restore() {
    pngs_.reset();
    progress_.Clear();
    DiscardStagedFile(digests_);
    gif_.Discard();
    video_.Discard();
    for (const std::string& folder : madeFolders_) {
        if (::rmdir(folder.c_str()) != 0) {
            break;
        }
    }
    madeFolders_.clear();
}

// A video given up for a stop while its pipe's reader had stopped reading, or whose reader went
// away (its SIGPIPE asking for the stop), is the stop's doing, as for the digests: the reader keeps
// what it took, and the other files are published with the frames so far.
bool Recorder::VideoWasStopped() const {
    return video_.WritingWasStopped() || (video_.ReaderHasGone() && StopSignal() == SIGPIPE);
}

// A pipe whose reader stopped reading, given up for a stop request, is the stop's doing: the
// reader keeps what it took, and the run goes on to its end as stopped.
void Recorder::StopUnlessStopped(bool stopped, const std::string& file, const std::string& reason) {
    if (!stopped) {
        Stop(file, reason);
    }
}

void Recorder::Stop(const std::string& file, const std::string& reason, const char* verb) {
    progress_.Clear();
    // The name is the user's, any bytes at all: none of them may act on the terminal.
    std::fprintf(stderr, "%s: cannot %s %s: %s\n", ProgramName(), verb,
                 EscapedForMessage(file).c_str(), reason.c_str());
    ExitProcess(RecorderWriteFailureStatus);
}

void OnEndingSignal(int signal) {
    RequestStop(signal);
}

// Every signal whose default action ends the process asks for the normal shut-down instead, as
// SIGINT and SIGTERM do, so the frames kept so far are published whole whatever sent it: the
// terminal's hang-up, a reader gone from a pipe, a timer, a CPU limit. A signal the process was
// started with ignored (nohup's SIGHUP) stays ignored. The faults (SIGSEGV and its kind) and
// SIGABRT are left alone: after them nothing is trusted, and no file has a name before it is
// published.
void CatchEndingSignals() {
    std::vector<int> signals = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,
                                SIGALRM,   SIGUSR1, SIGUSR2, SIGPOLL, SIGPROF,
                                SIGVTALRM, SIGXCPU, SIGXFSZ, SIGPWR,  SIGSTKFLT};
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        signals.push_back(signal);
    }
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : signals) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
            sigaction(signal, &action, nullptr);
        }
    }
}

} // namespace

void InstallRecorder(const RecorderOptions& options) {
    InstallFrontend(std::make_unique<Recorder>(options));
    CatchEndingSignals();
}

} // namespace platform

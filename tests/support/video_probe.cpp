// Reading a video back with ffprobe and ffmpeg, run as the programs a user would run.
#include "tests/support/video_probe.h"

#include "tests/support/background_process.h"
#include "tests/support/process.h"

#include <charconv>
#include <sstream>

namespace support {

namespace {

// "key=value" lines, as ffprobe's "default" writer prints them without section wrappers.
std::string ValueOf(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The "=" is part of the match, so a key does not match a longer one that starts with it.
        // The first matching line wins.
        if (line.starts_with(key + "=")) {
            return line.substr(key.size() + 1);
        }
    }
    return "";
}

// The value of key as a whole number; -1 when it is missing or not one.
int64_t NumberOf(const std::string& text, const std::string& key) {
    const std::string value = ValueOf(text, key);
    int64_t number = -1;
    const auto [stop, problem] = std::from_chars(value.data(), value.data() + value.size(), number);
    // from_chars stops at the first character that does not fit, so the end is compared too: "200"
    // gives 200, while "30/1", "N/A" and an empty value give -1.
    return problem == std::errc{} && stop == value.data() + value.size() ? number : -1;
}

} // namespace

bool ProbeVideo(const std::string& path, VideoStream& stream, std::string* error) {
    ProcessOptions options;
    // The option -count_frames makes ffprobe decode the whole stream, which is what fills
    // nb_read_frames. The keys printed here are the ones looked up below.
    options.Argv = {FindOnPath("ffprobe"),
                    "-v",
                    "error",
                    "-count_frames",
                    "-select_streams",
                    "v:0",
                    "-show_entries",
                    "stream=codec_name,width,height,sample_aspect_ratio,pix_fmt,r_frame_rate,"
                    "avg_frame_rate,nb_read_frames",
                    "-of",
                    "default=noprint_wrappers=1",
                    path};
    const ProcessResult run = RunProcess(options);
    // With "-v error" ffprobe writes only errors to its error output, so text there counts as
    // failure even when the exit status is 0. Empty output means that no video stream was found.
    if (run.ExitStatus != 0 || !run.Stderr.empty() || run.Stdout.empty()) {
        if (error != nullptr) {
            *error = "ffprobe: " + run.Stderr;
        }
        return false;
    }
    stream.Codec = ValueOf(run.Stdout, "codec_name");
    // A key that is missing does not fail the probe: numbers become -1 and texts stay empty, for
    // the caller to check.
    stream.Width = static_cast<int>(NumberOf(run.Stdout, "width"));
    stream.Height = static_cast<int>(NumberOf(run.Stdout, "height"));
    stream.SampleAspect = ValueOf(run.Stdout, "sample_aspect_ratio");
    stream.PixelFormat = ValueOf(run.Stdout, "pix_fmt");
    stream.FrameRate = ValueOf(run.Stdout, "r_frame_rate");
    stream.AverageRate = ValueOf(run.Stdout, "avg_frame_rate");
    stream.DecodedFrames = NumberOf(run.Stdout, "nb_read_frames");
    return true;
}

bool ProbePacketTimes(const std::string& path, PacketTimes& times, std::string* error) {
    ProcessOptions options;
    // Without section names in the output, only the form of a line tells the stream's time base
    // from a packet's time.
    options.Argv = {FindOnPath("ffprobe"),
                    "-v",
                    "error",
                    "-select_streams",
                    "v:0",
                    "-show_entries",
                    "stream=time_base:packet=pts",
                    "-of",
                    "csv=p=0",
                    path};
    const ProcessResult run = RunProcess(options);
    if (run.ExitStatus != 0 || !run.Stderr.empty() || run.Stdout.empty()) {
        if (error != nullptr) {
            *error = "ffprobe: " + run.Stderr;
        }
        return false;
    }
    // One line "N/D" for the stream, then one whole number for each packet; ffprobe prints the
    // stream's section after the packets.
    times = PacketTimes{};
    std::istringstream lines(run.Stdout);
    std::string line;
    while (std::getline(lines, line)) {
        // The slash marks the time base: "1/70" gives numerator 1 and denominator 70, and a packet
        // with time 35 then lies at 35 * 1 / 70 = 0.5 seconds.
        const size_t slash = line.find('/');
        int64_t number = 0;
        const char* end = line.data() + line.size();
        if (slash != std::string::npos) {
            int64_t denominator = 0;
            const auto first = std::from_chars(line.data(), line.data() + slash, number);
            const auto second = std::from_chars(line.data() + slash + 1, end, denominator);
            if (first.ec != std::errc{} || second.ec != std::errc{} || second.ptr != end) {
                // A fraction that does not parse ends the reading, and the check after the loop
                // judges the time base. "N/A" holds a slash too and ends up here.
                break;
            }
            times.TimeBaseNumerator = number;
            times.TimeBaseDenominator = denominator;
            continue;
        }
        const auto [stop, problem] = std::from_chars(line.data(), end, number);
        // The whole line has to be one number, so a time followed by anything else is refused. The
        // times read before it stay in times although the result is false.
        if (problem != std::errc{} || stop != end) {
            if (error != nullptr) {
                *error = "ffprobe printed '" + line + "' for a packet's time";
            }
            return false;
        }
        // The times keep the order in which ffprobe lists the packets and are not sorted here.
        times.Times.push_back(number);
    }
    // Both parts must be positive, so a caller can divide by the denominator.
    if (times.TimeBaseDenominator <= 0 || times.TimeBaseNumerator <= 0) {
        if (error != nullptr) {
            *error = "ffprobe gave no time base: " + run.Stdout;
        }
        return false;
    }
    return true;
}

bool DecodeVideo(const std::string& path, int width, int height,
                 std::vector<std::vector<uint8_t>>& frames, std::string* error) {
    ProcessOptions options;
    // Every frame as it is stored, none dropped or repeated to fit a rate.
    options.Argv = {
        FindOnPath("ffmpeg"), "-nostdin", "-v",       "error",    "-i",    path, "-fps_mode",
        "passthrough",        "-f",       "rawvideo", "-pix_fmt", "rgb24", "-"};
    const ProcessResult run = RunProcess(options);
    // The format rgb24 takes three bytes a pixel with no padding between rows, so 320x200 makes
    // 192000 bytes a frame. The width and height must be the video's own and not zero, since the
    // size is used as a divisor below.
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    // A remainder means that the output does not divide into whole frames of this size. Empty
    // output leaves none, so it passes and gives an empty list.
    if (run.ExitStatus != 0 || !run.Stderr.empty() || run.Stdout.size() % size != 0) {
        if (error != nullptr) {
            *error = "ffmpeg: " + run.Stderr;
        }
        return false;
    }
    // The list is emptied only after the checks, so a failed call leaves the caller's frames as
    // they were.
    frames.clear();
    // Frame k is the bytes from k * size up to (k + 1) * size, and the check above ensures that
    // the last slice is whole.
    for (size_t at = 0; at < run.Stdout.size(); at += size) {
        frames.emplace_back(run.Stdout.begin() + static_cast<ptrdiff_t>(at),
                            run.Stdout.begin() + static_cast<ptrdiff_t>(at + size));
    }
    return true;
}

} // namespace support

// Reading a video file back with FFmpeg's own programs: what ffprobe says of its stream, and its
// pictures decoded to eight-bit RGB by ffmpeg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace support {

struct VideoStream {
    std::string Codec;
    int Width = 0;
    int Height = 0;
    std::string SampleAspect;   // as "5:6"
    std::string PixelFormat;    // as "yuv420p"
    std::string FrameRate;      // the stream's base rate, as "70/1"
    std::string AverageRate;    // frames over duration, as "70/1"
    int64_t DecodedFrames = -1; // every frame decoded and counted
};

// Probes the first video stream of the file. False, with ffprobe's complaint in *error, when
// ffprobe finds no decodable video there.
bool ProbeVideo(const std::string& path, VideoStream& stream, std::string* error);

// The presentation times of the first video stream's packets, in decoding order, and the stream's
// time base as numerator and denominator. False, with ffprobe's complaint in *error, otherwise.
struct PacketTimes {
    std::vector<int64_t> Times;
    int64_t TimeBaseNumerator = 0;
    int64_t TimeBaseDenominator = 0;
};
bool ProbePacketTimes(const std::string& path, PacketTimes& times, std::string* error);

// Every picture of the file as Width x Height RGB triples, row-major, one vector a frame. False,
// with ffmpeg's complaint in *error, when it cannot be decoded to the end without an error.
bool DecodeVideo(const std::string& path, int width, int height,
                 std::vector<std::vector<uint8_t>>& frames, std::string* error);

} // namespace support

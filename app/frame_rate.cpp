// The average frames-per-second figure since the first frame, at the bottom right.
#include "app/frame_rate.h"

#include "platform/pc/pc.h"
#include "platform/x87/rounding.h"
#include "raster/text.h"

namespace app {

FrameRateReadoutState FrameRateReadout{};

namespace {

constexpr int64_t SecondsPerDay = 86'400;

int64_t SecondOfDay(ClockTime t) {
    return int64_t{t.Hour} * 3600 + int64_t{t.Minute} * 60 + t.Second;
}

} // namespace

ClockTime ReadClock() {
    const platform::DosTime now = platform::DosGetTime();
    return {now.Hour, now.Minute, now.Second};
}

int64_t ElapsedSeconds(ClockTime start, ClockTime now, uint32_t daysPassed) {
    return int64_t{daysPassed} * SecondsPerDay + SecondOfDay(now) - SecondOfDay(start);
}

int32_t FrameRate(uint64_t frameCounter, int64_t elapsed) {
    if (elapsed == 0) {
        return 0;
    }
    // A 64-bit significand holds both counts exactly, so the quotient is rounded once, by the
    // division; a quotient halfway between two whole numbers is then exactly representable and
    // goes to the even one.
    const auto frames = static_cast<x87::Extended>(frameCounter);
    const auto seconds = static_cast<x87::Extended>(elapsed);
    return x87::RoundToInt32(frames / seconds);
}

raster::ShortString FrameRateText(int32_t rate) {
    // The digits come out last first; a negative figure (only the x87's integer indefinite can
    // give one) keeps its sign and its full magnitude.
    char digits[10];
    int count = 0;
    uint32_t magnitude = rate < 0 ? 0U - static_cast<uint32_t>(rate) : static_cast<uint32_t>(rate);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    raster::ShortString text;
    if (rate < 0) {
        text.Append('-');
    }
    while (count > 0) {
        text.Append(digits[--count]);
    }
    text.Append(" fps");
    return text;
}

raster::ShortString ReadFrameRate() {
    FrameRateReadoutState& readout = FrameRateReadout;
    const ClockTime now = ReadClock();
    if (SecondOfDay(now) < SecondOfDay(readout.LastReading)) {
        ++readout.DaysPassed;
    }
    readout.LastReading = now;
    const int64_t elapsed = ElapsedSeconds(readout.StartTime, now, readout.DaysPassed);
    const int32_t rate = FrameRate(readout.FrameCounter, elapsed);
    return FrameRateText(rate);
}

void DrawFrameRate() {
    raster::OutText(RateX, RateY, ReadFrameRate(), RateColour);
}

} // namespace app

// The stand-in VGA: the DAC's ports, the default palette of mode 13h, the retrace status bit.
#include "platform/pc/pc.h"
#include "platform/pc/vga.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using platform::DacEntry;

void WriteEntry(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
    platform::OutPort(platform::DacWriteIndexPort, index);
    platform::OutPort(platform::DacDataPort, r);
    platform::OutPort(platform::DacDataPort, g);
    platform::OutPort(platform::DacDataPort, b);
}

TEST(Dac, KeepsSixBitsAndMovesToTheNextEntryAfterBlue) {
    platform::BiosSetVideoMode(0x13);
    // Only the low six bits are kept: 0xFF becomes 63, 0x40 becomes 0 because its one set bit is
    // bit 6, and 0x3F stays 63.
    WriteEntry(10, 0xFF, 0x40, 0x3F);
    EXPECT_EQ(platform::CurrentPalette()[10], (DacEntry{63, 0, 63}));
    // Three more data writes without a new index land in entry 11.
    platform::OutPort(platform::DacDataPort, 1);
    platform::OutPort(platform::DacDataPort, 2);
    platform::OutPort(platform::DacDataPort, 3);
    EXPECT_EQ(platform::CurrentPalette()[11], (DacEntry{1, 2, 3}));
    // The index wraps from 255 to 0.
    WriteEntry(255, 4, 5, 6);
    platform::OutPort(platform::DacDataPort, 7);
    platform::OutPort(platform::DacDataPort, 8);
    platform::OutPort(platform::DacDataPort, 9);
    EXPECT_EQ(platform::CurrentPalette()[255], (DacEntry{4, 5, 6}));
    EXPECT_EQ(platform::CurrentPalette()[0], (DacEntry{7, 8, 9}));
}

TEST(Dac, ANewIndexRestartsAtRed) {
    platform::BiosSetVideoMode(0x13);
    platform::OutPort(platform::DacWriteIndexPort, 20);
    // Only red is written, so the DAC still expects entry 20's green. The index write inside the
    // next WriteEntry has to drop that position, or the 1 meant for entry 21's red would be taken
    // as a green.
    platform::OutPort(platform::DacDataPort, 33);
    WriteEntry(21, 1, 2, 3);
    // Only Red is compared, which leaves open what the unfinished entry holds in green and blue.
    EXPECT_EQ(platform::CurrentPalette()[20].Red, 33);
    EXPECT_EQ(platform::CurrentPalette()[21], (DacEntry{1, 2, 3}));
}

TEST(ModeSwitch, GraphicsModeClearsVideoMemoryAndLoadsTheDefaultPalette) {
    uint8_t* screen = platform::PhysicalAddress(platform::VideoMemoryAddress);
    // The first and last bytes are made nonzero beforehand, so a clear that misses either end is
    // noticed.
    screen[0] = 7;
    screen[platform::VideoMemorySize - 1] = 9;
    WriteEntry(100, 1, 1, 1);
    platform::BiosSetVideoMode(0x13);
    EXPECT_EQ(screen[0], 0);
    EXPECT_EQ(screen[platform::VideoMemorySize - 1], 0);
    EXPECT_EQ(platform::CurrentPalette(), platform::DefaultPalette());
}

TEST(DefaultPalette, HoldsTheVgaColours) {
    struct Case {
        int index;
        DacEntry colour;
    };
    // Components are DAC values in 0..63, not eight-bit ones. The samples include the irregular
    // entry 6, whose green is 21 where a plain dark yellow would have 42, and both ends of the
    // black run 248..255.
    const Case cases[] = {
        {0, {0, 0, 0}},      {1, {0, 0, 42}},     {6, {42, 21, 0}},    {7, {42, 42, 42}},
        {8, {21, 21, 21}},   {15, {63, 63, 63}},  {16, {0, 0, 0}},     {17, {5, 5, 5}},
        {23, {24, 24, 24}},  {31, {63, 63, 63}},  {32, {0, 0, 63}},    {33, {16, 0, 63}},
        {36, {63, 0, 63}},   {40, {63, 0, 0}},    {44, {63, 63, 0}},   {48, {0, 63, 0}},
        {52, {0, 63, 63}},   {55, {0, 16, 63}},   {56, {31, 31, 63}},  {80, {45, 45, 63}},
        {104, {0, 0, 28}},   {176, {0, 0, 16}},   {224, {11, 11, 16}}, {241, {11, 16, 12}},
        {244, {11, 16, 16}}, {245, {11, 15, 16}}, {247, {11, 12, 16}}, {248, {0, 0, 0}},
        {255, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(platform::DefaultPalette()[static_cast<size_t>(c.index)], c.colour);
    }
}

TEST(PhysicalMemory, ReachesPastTheFirstMegabyteForTheHighGlyphCodes) {
    // Code 255's last glyph byte lies at 0FFA6Eh + 255 * 8 + 7, beyond 1 MiB.
    const uint32_t last = platform::RomFontAddress + 255 * 8 + 7;
    // This has to stop the test on failure, because the next line dereferences that address. The
    // sum is 10026Dh, while 1 MiB is 100000h.
    ASSERT_LT(last, platform::PhysicalMemorySize);
    EXPECT_EQ(*platform::PhysicalAddress(last), 0);
    // Code 128 starts at 0FFE6Eh, still below 1 MiB, so the two reads lie on either side of that
    // boundary.
    EXPECT_EQ(*platform::PhysicalAddress(platform::RomFontAddress + 128 * 8), 0);
}

TEST(InputStatus, UnusedPortsReadAllOnes) {
    EXPECT_EQ(platform::InPort(0x60), 0xFF);
}

// A refresh lasts 1/70 s, 14,285,714 ns; its retrace is the last 49 of its 449 lines, so it begins
// 400/449 of the way in, at 12,726,693.99 ns.
TEST(VerticalRetrace, IsTheLastFortyNineLinesOfEachRefresh) {
    using std::chrono::nanoseconds;
    // This is 1,000,000,000 / 70 rounded down. Seventy such refreshes make 999,999,980 ns, which
    // is why one second falls 20 ns into the 71st.
    constexpr nanoseconds refresh{14'285'714};
    struct Case {
        const char* when;
        nanoseconds sinceStart;
        bool inRetrace;
    };
    // Neighbouring cases one nanosecond apart pin the threshold: 12,726,693 lies just below
    // 12,726,693.99 and 12,726,694 just above it.
    const Case cases[] = {
        {"the start", nanoseconds{0}, false},
        {"the middle of the first refresh", nanoseconds{7'142'857}, false},
        {"just before the retrace begins", nanoseconds{12'726'693}, false},
        {"just after the retrace begins", nanoseconds{12'726'694}, true},
        {"the end of the first refresh", nanoseconds{14'285'713}, true},
        {"the start of the second refresh", refresh, false},
        {"just before the second retrace", refresh + nanoseconds{12'726'693}, false},
        {"just after the second retrace begins", refresh + nanoseconds{12'726'694}, true},
        {"one second on, 20 ns into the 71st refresh", nanoseconds{1'000'000'000}, false},
        {"the retrace of the 701st refresh", refresh * 700 + nanoseconds{13'000'000}, true},
        {"the visible part of the 701st refresh", refresh * 700 + nanoseconds{12'000'000}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        EXPECT_EQ(platform::InVerticalRetrace(c.sinceStart), c.inRetrace);
    }
}

// Sampled through a refresh, the retrace begins once and lasts to the refresh's end: about 49/449
// of it, some 1.56 ms.
TEST(VerticalRetrace, BeginsOnceInEachRefreshAndLastsToItsEnd) {
    using std::chrono::nanoseconds;
    const nanoseconds refresh{14'285'714};
    const nanoseconds step{1'000};
    // The later refreshes expose a period that differs slightly from the rounded one. An exact
    // 1/70 s would lag by about 3.5 microseconds at refresh 12,345, so its start would still read
    // as retrace.
    for (int n : {0, 1, 69, 70, 12'345}) {
        SCOPED_TRACE(n);
        const nanoseconds start = refresh * n;
        int rises = 0;
        nanoseconds inRetrace{0};
        bool previous = platform::InVerticalRetrace(start);
        EXPECT_FALSE(previous);
        // The samples run from 0 to 14,285,000 ns into the refresh. Those from 12,727,000 on are
        // in retrace, 1,559 of them, which add up to 1,559,000 ns and meet the tolerance of one
        // step below.
        for (nanoseconds t = start; t < start + refresh; t += step) {
            const bool now = platform::InVerticalRetrace(t);
            rises += now && !previous ? 1 : 0;
            inRetrace += now ? step : nanoseconds{0};
            previous = now;
        }
        EXPECT_EQ(rises, 1);
        // After the loop this holds the last sample, so together with the single rise it shows
        // that the retrace did not end early.
        EXPECT_TRUE(previous);
        EXPECT_NEAR(static_cast<double>(inRetrace.count()), 1'558'986.0, 1'000.0);
    }
}

TEST(InputStatus, TheRetraceBitComesAndGoes) {
    // The retrace is seen within a refresh or two; the generous bound only keeps a broken clock
    // from hanging the test, and a loaded machine merely samples more sparsely.
    bool seenSet = false;
    bool seenClear = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(seenSet && seenClear) && std::chrono::steady_clock::now() < giveUp) {
        const uint8_t status = platform::InPort(platform::InputStatusPort);
        // Both flags stay set once raised, so the loop ends when each state has been seen at least
        // once, in either order.
        seenSet = seenSet || (status & platform::VerticalRetraceBit) != 0;
        seenClear = seenClear || (status & platform::VerticalRetraceBit) == 0;
        // No other bit is reported.
        ASSERT_EQ(status & ~platform::VerticalRetraceBit, 0);
    }
    EXPECT_TRUE(seenSet);
    EXPECT_TRUE(seenClear);
}

} // namespace

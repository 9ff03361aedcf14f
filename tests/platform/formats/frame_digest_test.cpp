// ScreenDigest: FNV-1a 64 over the 64,000 bytes of a picture and then its palette, and nothing
// else.
#include "platform/formats/frame_digest.h"

#include "platform/pc/pc.h"
#include "platform/pc/vga.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

namespace {

// FNV-1a 64 written from its definition, checked below against the published test vectors.
uint64_t ReferenceFnv1a(const std::vector<uint8_t>& bytes) {
    // The FNV-1a offset basis, which an input of no bytes returns unchanged; the first published
    // vector checks exactly that.
    uint64_t hash = 0xcbf29ce484222325;
    for (const uint8_t b : bytes) {
        // The exclusive-or must come before the multiplication: the other order is FNV-1, which
        // gives other digests. The product wraps modulo 2^64, as unsigned arithmetic does and the
        // hash requires.
        hash ^= b;
        hash *= 0x100000001b3;
    }
    return hash;
}

std::vector<uint8_t> BytesOf(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

uint8_t* Screen() {
    return platform::PhysicalAddress(platform::VideoMemoryAddress);
}

// The digest of the screen as the recorder takes it: video memory and the DAC.
uint64_t ShownDigest() {
    return platform::ScreenDigest(platform::VideoMemory(), platform::CurrentPalette());
}

// One index write, then the three components in the order red, green, blue: the DAC takes them in
// turn. Each component has six bits, so callers pass 0 to 63.
void WriteDacEntry(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
    platform::OutPort(platform::DacWriteIndexPort, index);
    platform::OutPort(platform::DacDataPort, r);
    platform::OutPort(platform::DacDataPort, g);
    platform::OutPort(platform::DacDataPort, b);
}

// Mode 13h with random video memory (all 64 KiB) and a random palette.
void FillRandomScreen(uint32_t seed) {
    std::mt19937 random(seed);
    // The mode is set before anything is drawn, since a BIOS mode set clears the screen and loads
    // its own palette.
    platform::BiosSetVideoMode(0x13);
    for (uint32_t i = 0; i < platform::VideoMemorySize; ++i) {
        Screen()[i] = static_cast<uint8_t>(random());
    }
    for (int e = 0; e < 256; ++e) {
        // C++ leaves the order of these three random() calls open, so a seed may give another
        // palette under another compiler. The tests read the palette back and do not depend on its
        // values.
        WriteDacEntry(static_cast<uint8_t>(e), static_cast<uint8_t>(random() % 64),
                      static_cast<uint8_t>(random() % 64), static_cast<uint8_t>(random() % 64));
    }
}

TEST(FrameDigestTest, TheReferenceMatchesThePublishedVectors) {
    EXPECT_EQ(ReferenceFnv1a({}), 0xcbf29ce484222325u);
    EXPECT_EQ(ReferenceFnv1a(BytesOf("a")), 0xaf63dc4c8601ec8cu);
    EXPECT_EQ(ReferenceFnv1a(BytesOf("foobar")), 0x85944171f73967e8u);
}

TEST(FrameDigestTest, DigestsTheScreenThenTheDacRedGreenBlue) {
    for (const uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        FillRandomScreen(seed);
        // 320 x 200 = 64,000 bytes, short of the 65,536 that were filled.
        std::vector<uint8_t> bytes(Screen(), Screen() + 64000);
        for (const platform::DacEntry& e : platform::CurrentPalette()) {
            // The components are hashed as the six-bit values the DAC holds, not widened to eight
            // bits.
            bytes.insert(bytes.end(), {e.Red, e.Green, e.Blue});
        }
        EXPECT_EQ(ShownDigest(), ReferenceFnv1a(bytes));
    }
}

TEST(FrameDigestTest, EveryShownByteCountsAndVideoMemoryPastTheScreenDoesNot) {
    struct Case {
        const char* What;
        void (*Change)();
        bool Counts;
    };
    const Case cases[] = {
        {"first pixel", [] { Screen()[0] ^= 1; }, true},
        {"last pixel", [] { Screen()[63999] ^= 0x80; }, true},
        {"first byte past the screen", [] { Screen()[64000] ^= 1; }, false},
        {"last byte of video memory", [] { Screen()[0xFFFF] ^= 1; }, false},
        {"red of entry 0",
         [] {
             const platform::DacEntry e = platform::CurrentPalette()[0];
             // Flipping bit 0 here, or bit 5 (32) in the blue case, keeps the component within 0
             // to 63, so the DAC holds a value that really differs.
             WriteDacEntry(0, static_cast<uint8_t>(e.Red ^ 1), e.Green, e.Blue);
         },
         true},
        {"blue of entry 255",
         [] {
             const platform::DacEntry e = platform::CurrentPalette()[255];
             WriteDacEntry(255, e.Red, e.Green, static_cast<uint8_t>(e.Blue ^ 32));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // The same seed restores the same screen, so no case sees the change made by the one
        // before.
        FillRandomScreen(9);
        const uint64_t before = ShownDigest();
        c.Change();
        EXPECT_EQ(ShownDigest() != before, c.Counts);
    }
}

} // namespace

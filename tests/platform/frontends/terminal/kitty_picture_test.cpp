// The screen as a kitty graphics image: the escape codes read back, unpacked and compared with the
// screen pixel by pixel.
#include "platform/frontends/terminal/kitty_picture.h"
#include "platform/frontends/terminal/terminal_layout.h"
#include "tests/support/kitty_handovers.h"

#include <gtest/gtest.h>

#include "tests/support/zlib_inflate.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using platform::CellRectangle;
using platform::DacPalette;
using platform::KittyMedium;
using platform::KittyPicture;
using platform::PixelShape;
using platform::TerminalSize;

// Each test renders a screen with KittyPicture and hands the returned bytes to ReadKitty, which
// plays the terminal, then checks the pixels it got with ExpectExactPicture. ReadKitty walks the
// stream from the cursor move through the chunks and gets the pixels in one of two ways: by
// inflating the joined payload, or by reading the object that the payload names. Objects handed
// over live in the file system, outside the picture and the test, so a test has to have them read
// or removed before it expects none left. Fit comes before the first Render in every test.
constexpr int Width = 320;
constexpr int Height = 200;

// What a terminal that speaks the protocol takes from a refresh.
struct KittyImage {
    // -1 means that no cursor move has been read. ReadKitty counts cells from 0, so 0 is a real
    // position and could not serve as the mark.
    int CursorColumn = -1;
    int CursorRow = -1;
    std::map<std::string, std::string> Keys; // of the first chunk
    std::vector<uint8_t> Pixels;             // unpacked
    size_t Chunks = 0;
    // For pixels handed over: the object's path, and whether it was left where it is.
    std::string Path;
    bool LeaveObject = false;
};

// Works as a shift register: each character pushes six bits in at the bottom, and a byte is taken
// off whenever at least eight are waiting. Bits already used are never cleared, they shift out of
// the top or are cut off by the cast to uint8_t. Fewer than eight bits left at the end are padding
// and are dropped.
std::vector<uint8_t> FromBase64(std::string_view text) {
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z') {
            v = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            v = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            v = c - '0' + 52;
        } else if (c == '+') {
            v = 62;
        } else if (c == '/') {
            v = 63;
        } else {
            // Decoding ends at the first character outside the alphabet. An equals sign does so
            // quietly, anything else fails the test, and both return the bytes gathered so far.
            EXPECT_EQ(c, '=') << "not base64";
            break;
        }
        bits = bits << 6 | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            // For "TW" the values are 19 and 22, so bits is 19 * 64 + 22 = 1238 with 12 waiting.
            // Count drops to 4 and 1238 >> 4 = 77 is the byte, while the low four bits wait for
            // the next character.
            bytes.push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    return bytes;
}

// A failed open is reported but does not end the test here: the caller gets an empty string, and
// its own size checks fail after it.
std::string ReadWhole(const std::string& path) {
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    char chunk[65536];
    // The test of fd comes before the read, so a failed open never reaches it. A read error ends
    // the loop just as the end of the file does.
    for (ssize_t n = 0; fd >= 0 && (n = read(fd, chunk, sizeof chunk)) > 0;) {
        bytes.append(chunk, static_cast<size_t>(n));
    }
    if (fd >= 0) {
        close(fd);
    }
    return bytes;
}

// leaveObject plays a terminal that has not yet read an object handed over.
KittyImage ReadKitty(std::string_view bytes, bool leaveObject = false) {
    KittyImage image;
    image.LeaveObject = leaveObject;
    std::string payload;
    size_t i = 0;
    // True while another chunk is due. It starts true so that a stream without any image fails the
    // check after the loop, and so does one whose last chunk still announces more.
    bool more = true;
    while (i < bytes.size()) {
        if (bytes.substr(i, 2) == "\x1b[") {
            // The move gives the row first and counts from 1, so "\x1b[3;9H" becomes row 2, column
            // 8.
            const size_t end = bytes.find('H', i);
            EXPECT_NE(end, std::string_view::npos);
            const std::string_view where = bytes.substr(i + 2, end - i - 2);
            const size_t semicolon = where.find(';');
            image.CursorRow = std::stoi(std::string(where.substr(0, semicolon))) - 1;
            image.CursorColumn = std::stoi(std::string(where.substr(semicolon + 1))) - 1;
            i = end + 1;
        } else if (bytes.substr(i, 3) == "\x1b_G") {
            EXPECT_TRUE(more) << "a chunk after the last";
            // The terminator is two bytes, ESC and a backslash, which is why the position later
            // moves to end + 2.
            const size_t end = bytes.find("\x1b\\", i);
            EXPECT_NE(end, std::string_view::npos) << "an escape code left open";
            const std::string_view code = bytes.substr(i + 3, end - i - 3);
            const size_t semicolon = code.find(';');
            std::map<std::string, std::string> keys;
            std::string_view control = code.substr(0, semicolon);
            // Takes one key=value pair off the front in each turn: "a=T,f=24" needs two. The last
            // pair has no comma and leaves the rest empty, which ends the loop.
            while (!control.empty()) {
                const size_t comma = control.find(',');
                const std::string_view pair = control.substr(0, comma);
                const size_t equals = pair.find('=');
                keys[std::string(pair.substr(0, equals))] = std::string(pair.substr(equals + 1));
                // The test for npos matters: npos + 1 wraps to 0, so the last pair would be cut
                // out of itself again and the loop would not end.
                control = comma == std::string_view::npos ? "" : control.substr(comma + 1);
            }
            const std::string_view data = code.substr(semicolon + 1);
            EXPECT_LE(data.size(), 4096u) << "a chunk longer than the protocol allows";
            if (image.Chunks == 0) {
                image.Keys = keys;
            } else {
                EXPECT_EQ(keys.size(), 1u) << "later chunks carry only m";
            }
            // m is 0 where it is not given.
            const auto m = keys.find("m");
            more = m != keys.end() && m->second == "1";
            EXPECT_TRUE(more || m == keys.end() || m->second == "0");
            // The text is joined before it is decoded, since FromBase64 stops at the first
            // padding. Chunks padded one by one would therefore lose all that follows the first of
            // them.
            payload.append(data);
            ++image.Chunks;
            i = end + 2;
        } else {
            // Without leaving the loop the position would stay on this byte and the loop would run
            // forever.
            ADD_FAILURE() << "unexpected byte " << static_cast<int>(bytes[i]);
            break;
        }
    }
    EXPECT_FALSE(more) << "the last chunk never came";
    // No t key means that the pixels are in the payload itself. With s or t the payload is only a
    // name.
    const auto medium = image.Keys.find("t");
    if (medium != image.Keys.end() && (medium->second == "s" || medium->second == "t")) {
        // Played as kitty on this machine: the named object is read whole, and removed.
        EXPECT_EQ(image.Chunks, 1u) << "a name takes one escape code";
        EXPECT_EQ(image.Keys.count("o"), 0u) << "the object holds the pixels as they are";
        const std::vector<uint8_t> name = FromBase64(payload);
        // A shared memory name brings its own leading slash, so "/x" becomes "/dev/shm/x". For a
        // temporary file the payload is already the full path.
        const std::string path =
            (medium->second == "s" ? "/dev/shm" : "") + std::string(name.begin(), name.end());
        image.Path = path;
        const std::string held = ReadWhole(path);
        EXPECT_EQ(std::to_string(held.size()), image.Keys["S"]) << "S is the object's size";
        // Removing the object is also the sign that it has been read: until then the picture sends
        // no further one. Leaving it lets a test play a slow terminal.
        if (!image.LeaveObject) {
            unlink(path.c_str());
        }
        image.Pixels.assign(held.begin(), held.end());
        return image;
    }
    // A whole picture is 320 * 200 * 3 = 192,000 bytes, three for each pixel.
    const auto pixels = support::Inflate(FromBase64(payload), size_t{Width} * Height * 3);
    EXPECT_TRUE(pixels.has_value()) << "not one whole zlib stream of a picture";
    // A failed unpacking leaves the pixels empty, so ExpectExactPicture stops at its size check.
    image.Pixels = pixels.value_or(std::vector<uint8_t>{});
    return image;
}

// The remainder keeps each component in the DAC's six bits, 0 to 63. Two entries may come out
// alike, which does no harm here because colours are compared, not indices. Callers go on drawing
// pixels from the same generator, so with a fixed seed the whole screen is the same in each run.
DacPalette RandomPalette(std::mt19937& random) {
    DacPalette palette{};
    for (auto& entry : palette) {
        entry = {static_cast<uint8_t>(random() % 64), static_cast<uint8_t>(random() % 64),
                 static_cast<uint8_t>(random() % 64)};
    }
    return palette;
}

// The size check must come first, as the loop reads up to byte 3 * i + 2 without further tests.
// Pixel 321, for example, is column 1 of row 1 and takes bytes 963 to 965. A failed assertion
// leaves only this helper at the first wrong pixel, and the calling test goes on.
void ExpectExactPicture(const KittyImage& image, const std::vector<uint8_t>& screen,
                        const DacPalette& palette) {
    ASSERT_EQ(image.Pixels.size(), size_t{Width} * Height * 3);
    for (size_t i = 0; i < screen.size(); ++i) {
        const platform::DacEntry& e = palette[screen[i]];
        ASSERT_EQ(image.Pixels[3 * i], platform::ExpandDacValue(e.Red)) << "pixel " << i;
        ASSERT_EQ(image.Pixels[3 * i + 1], platform::ExpandDacValue(e.Green)) << "pixel " << i;
        ASSERT_EQ(image.Pixels[3 * i + 2], platform::ExpandDacValue(e.Blue)) << "pixel " << i;
    }
}

TEST(KittyPicture, SendsTheExactPictureAsOneImageOverItsCells) {
    for (const PixelShape shape : {PixelShape::Vga, PixelShape::Square}) {
        std::mt19937 random(5);
        const DacPalette palette = RandomPalette(random);
        std::vector<uint8_t> screen(size_t{Width} * Height);
        for (uint8_t& pixel : screen) {
            // The cast keeps the low eight bits, so any of the 256 palette entries can turn up.
            pixel = static_cast<uint8_t>(random());
        }
        KittyPicture picture(shape);
        const TerminalSize size{160, 60, 1280, 960};
        picture.Fit(size);
        const CellRectangle place = picture.Placement();
        // The placement is checked against the layout function first, so that the cursor and the c
        // and r keys can then be checked against the placement.
        EXPECT_EQ(place, platform::FitPixelPicture(size, shape));
        const KittyImage image = ReadKitty(picture.Render(screen.data(), palette));
        EXPECT_EQ(image.CursorColumn, place.Left);
        EXPECT_EQ(image.CursorRow, place.Top);
        // The maps are compared whole, so a key too many fails as surely as one missing or wrong.
        // Only m depends on how well the pixels packed, hence its value is taken from the number
        // of chunks.
        const std::map<std::string, std::string> keys = {{"a", "T"},
                                                         {"f", "24"},
                                                         {"o", "z"},
                                                         {"q", "2"},
                                                         {"C", "1"},
                                                         {"s", "320"},
                                                         {"v", "200"},
                                                         {"i", "1"},
                                                         {"p", "1"},
                                                         {"c", std::to_string(place.Columns)},
                                                         {"r", std::to_string(place.Rows)},
                                                         {"m", image.Chunks > 1 ? "1" : "0"}};
        EXPECT_EQ(image.Keys, keys);
        // One chunk of 4,096 base64 characters carries 3,072 bytes, while 64,000 random indices
        // hold far more than that.
        EXPECT_GT(image.Chunks, 1u) << "random pixels do not pack into one chunk";
        ExpectExactPicture(image, screen, palette);
    }
}

TEST(KittyPicture, SendsAgainOnlyWhenAPixelOrAColourChanged) {
    std::mt19937 random(9);
    DacPalette palette = RandomPalette(random);
    std::vector<uint8_t> screen(size_t{Width} * Height, 0);
    KittyPicture picture;
    picture.Fit({80, 24, 0, 0});
    ExpectExactPicture(ReadKitty(picture.Render(screen.data(), palette)), screen, palette);
    // An empty string is how Render says that there is nothing to send.
    EXPECT_EQ(picture.Render(screen.data(), palette), "");
    // One pixel, column 185 of row 38, is enough to send all 64,000 again: the picture goes whole,
    // never in parts.
    screen[12345] = 7;
    ExpectExactPicture(ReadKitty(picture.Render(screen.data(), palette)), screen, palette);
    EXPECT_EQ(picture.Render(screen.data(), palette), "");
    // The screen's bytes stay as they were, so this is seen only if the palette is compared too.
    // Entry 0 colours every pixel but the one set above.
    palette[0] = {63, 0, 0};
    ExpectExactPicture(ReadKitty(picture.Render(screen.data(), palette)), screen, palette);
    // A new size sends it afresh over the new cells.
    picture.Fit({100, 30, 0, 0});
    // Neither screen nor palette has changed since the last Render, so Fit alone must bring this
    // one about. Had nothing been sent, Keys.at would throw and fail the test.
    const KittyImage image = ReadKitty(picture.Render(screen.data(), palette));
    EXPECT_EQ(image.Keys.at("c"), std::to_string(picture.Placement().Columns));
}

// Through shared memory or a temporary file the picture is the same exact one, uncompressed in
// an object whose name alone is sent, with every other key as in the escape codes.
TEST(KittyPicture, HandsTheExactPictureOverThroughSharedMemoryOrAFile) {
    for (const KittyMedium medium : {KittyMedium::SharedMemory, KittyMedium::TemporaryFile}) {
        for (const PixelShape shape : {PixelShape::Vga, PixelShape::Square}) {
            SCOPED_TRACE(std::string(platform::KittyMediumKey(medium)) +
                         (shape == PixelShape::Vga ? " 4:3" : " square"));
            std::mt19937 random(17);
            const DacPalette palette = RandomPalette(random);
            std::vector<uint8_t> screen(size_t{Width} * Height);
            for (uint8_t& pixel : screen) {
                pixel = static_cast<uint8_t>(random());
            }
            KittyPicture picture(shape, medium);
            const TerminalSize size{160, 60, 1280, 960};
            picture.Fit(size);
            const CellRectangle place = picture.Placement();
            const KittyImage image = ReadKitty(picture.Render(screen.data(), palette));
            EXPECT_EQ(image.CursorColumn, place.Left);
            EXPECT_EQ(image.CursorRow, place.Top);
            const std::map<std::string, std::string> keys = {
                {"a", "T"},
                {"f", "24"},
                {"t", std::string(platform::KittyMediumKey(medium))},
                {"S", std::to_string(Width * Height * 3)},
                {"q", "2"},
                {"C", "1"},
                {"s", "320"},
                {"v", "200"},
                {"i", "1"},
                {"p", "1"},
                {"c", std::to_string(place.Columns)},
                {"r", std::to_string(place.Rows)}};
            // Neither o nor m is in the expected map, so this also proves that no compression is
            // announced and no second chunk.
            EXPECT_EQ(image.Keys, keys);
            EXPECT_NE(image.Path.find("kalidrome-tty-graphics-protocol-"), std::string::npos)
                << "kitty removes only files whose names say so";
            if (medium == KittyMedium::TemporaryFile) {
                const char* tmp = std::getenv("TMPDIR");
                // TMPDIR counts only if it begins with a slash. Unset, empty or relative, it gives
                // way to /tmp.
                EXPECT_EQ(std::filesystem::path(image.Path).parent_path(),
                          std::filesystem::path(tmp != nullptr && *tmp == '/' ? tmp : "/tmp"))
                    << "in the temporary folder";
            }
            ExpectExactPicture(image, screen, palette);
            // ReadKitty has just removed the object, so nothing may remain even though the picture
            // still exists.
            EXPECT_EQ(support::KittyHandoversLeftBehind(), std::vector<std::string>{});
        }
    }
}

// While the terminal has not read the last object, a refresh sends nothing and leaves no second
// object; once it has, the changed picture goes. Every way out removes an object left unread.
TEST(KittyPicture, HandsOverOneObjectAtATimeAndTheWayOutRemovesIt) {
    for (const KittyMedium medium : {KittyMedium::SharedMemory, KittyMedium::TemporaryFile}) {
        SCOPED_TRACE(std::string(platform::KittyMediumKey(medium)));
        std::mt19937 random(3);
        const DacPalette palette = RandomPalette(random);
        std::vector<uint8_t> screen(size_t{Width} * Height, 0);
        KittyPicture picture(PixelShape::Vga, medium);
        picture.Fit({80, 24, 0, 0});
        // The object is read for its pixels but left in place, so to the picture it is still
        // unread.
        const KittyImage unread = ReadKitty(picture.Render(screen.data(), palette), true);
        ExpectExactPicture(unread, screen, palette);
        EXPECT_EQ(support::KittyHandoversLeftBehind(), std::vector<std::string>{unread.Path});
        // The change rules out the other reason for an empty answer, a screen that is the same as
        // before.
        screen[100] = 9;
        EXPECT_EQ(picture.Render(screen.data(), palette), "") << "the last is not yet read";
        EXPECT_EQ(support::KittyHandoversLeftBehind(), std::vector<std::string>{unread.Path});
        // Plays the terminal's late read of the first object.
        unlink(unread.Path.c_str());
        // The screen has not changed since the refresh that was held back. The change must still
        // count as unsent, or this would be empty and the pixel would stay lost until the next
        // change.
        const KittyImage next = ReadKitty(picture.Render(screen.data(), palette), true);
        ExpectExactPicture(next, screen, palette);
        EXPECT_NE(next.Path, unread.Path) << "every object has a name of its own";
        // The second object was left unread as well, so there is one to remove, and it goes while
        // the picture is still alive.
        platform::RemoveAllKittyHandovers();
        EXPECT_EQ(support::KittyHandoversLeftBehind(), std::vector<std::string>{});
        // Waiting for a slow terminal is not a failure and must not switch the picture to the
        // escape codes.
        EXPECT_EQ(picture.Medium(), medium);
    }
}

// Where no object can be made (here a temporary folder that does not exist), the picture goes in
// the escape codes, then and from then on.
TEST(KittyPicture, FallsBackToTheEscapeCodesWhereNoObjectCanBeMade) {
    // The value is copied before setenv, which may make the returned pointer stale. Afterwards the
    // pointer is used only to tell whether the variable was set at all.
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before != nullptr ? before : "";
    // Set before the picture is built, so it meets the missing folder whenever it looks.
    setenv("TMPDIR", "/nonexistent-kalidrome-folder", 1);
    std::mt19937 random(4);
    const DacPalette palette = RandomPalette(random);
    std::vector<uint8_t> screen(size_t{Width} * Height, 5);
    KittyPicture picture(PixelShape::Vga, KittyMedium::TemporaryFile);
    picture.Fit({80, 24, 0, 0});
    const KittyImage image = ReadKitty(picture.Render(screen.data(), palette));
    EXPECT_EQ(image.Keys.at("o"), "z");
    EXPECT_EQ(image.Keys.count("t"), 0u);
    ExpectExactPicture(image, screen, palette);
    // The change of medium is lasting and can be read from outside, not just a choice made for
    // this one image.
    EXPECT_EQ(picture.Medium(), KittyMedium::Direct);
    // The environment belongs to the whole process, so later tests would inherit the missing
    // folder. A variable that was unset is removed again, as an empty one is not the same.
    if (before != nullptr) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

TEST(PixelLayout, FitsTheShapeInPixelsOfTheCells) {
    struct Case {
        TerminalSize Size;
        PixelShape Shape;
        CellRectangle Place;
    };
    // Places are left, top, columns, rows. In 80x24 without pixels, 24 rows are 48 column widths
    // high, so 4:3 takes 64 columns and leaves (80 - 64) / 2 = 8 on the left. Square pixels are
    // 320:200, so 48 * 1.6 = 76.8 gives 77 columns. In the very wide terminal 20 * 4 / 3 gives 27,
    // and the odd column left over goes to the right. An empty terminal gives an empty place.
    const Case cases[] = {
        // Without pixels, cells are taken as twice as tall as wide.
        {{80, 24, 0, 0}, PixelShape::Vga, {8, 0, 64, 24}},
        {{80, 24, 800, 480}, PixelShape::Vga, {8, 0, 64, 24}},
        // 1280x960 pixels of 8x16 cells: the whole terminal is 4:3.
        {{160, 60, 1280, 960}, PixelShape::Vga, {0, 0, 160, 60}},
        // Square cells (a font of 10x10) need half the rows.
        {{80, 60, 800, 600}, PixelShape::Vga, {0, 0, 80, 60}},
        {{80, 24, 0, 0}, PixelShape::Square, {1, 0, 77, 24}},
        {{1000, 10, 0, 0}, PixelShape::Vga, {486, 0, 27, 10}},
        {{0, 0, 0, 0}, PixelShape::Vga, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Size.Columns << "x" << c.Size.Rows << " "
                                        << c.Size.Width << "x" << c.Size.Height);
        EXPECT_EQ(platform::FitPixelPicture(c.Size, c.Shape), c.Place);
    }
}

} // namespace

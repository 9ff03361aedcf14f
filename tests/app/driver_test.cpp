// The driver: the palette ramps, and one whole run from the mesh's loading to shut-down.
#include "app/driver.h"
#include "platform/pc/frontend.h"
#include "platform/pc/pc.h"
#include "platform/pc/vga.h"
#include "raster/display.h"
#include "tests/support/scratch_dir.h"
#include "transform/angle_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::DacEntry;

// The tallies sit at file scope because CountPortWrite is a plain function with no state of its
// own; the test zeroes them before attaching it.
int IndexWrites = 0;
int DataWrites = 0;

void CountPortWrite(uint16_t port, uint8_t) {
    IndexWrites += port == platform::DacWriteIndexPort ? 1 : 0;
    DataWrites += port == platform::DacDataPort ? 1 : 0;
}

TEST(SetupPalette, LoadsThreeRampsInTwoHundredFortyThreeCalls) {
    raster::SetMode(raster::GraphicsMode);
    // Zeroed after SetMode and before the monitor is attached, so only what SetupPalette writes is
    // counted.
    IndexWrites = 0;
    DataWrites = 0;
    platform::AttachPortMonitor(CountPortWrite);
    app::SetupPalette();
    platform::AttachPortMonitor(nullptr);
    EXPECT_EQ(IndexWrites, 243);
    // One index write selects an entry and three data writes give its colour parts, 729 in all.
    EXPECT_EQ(DataWrites, 3 * 243);

    struct Case {
        int entry;
        DacEntry colour;
    };
    // The cases stand on both sides of each join: the third part reaches 60 at entry 80 and jumps
    // to 63 at 81, and the second starts to climb at 82. Entries 160 to 162 do the same for the
    // first part.
    const Case cases[] = {
        {0, {0, 0, 0}},      {1, {0, 0, 0}},     {2, {0, 0, 1}},     {79, {0, 0, 59}},
        {80, {0, 0, 60}},    {81, {0, 0, 63}},   {82, {0, 1, 63}},   {159, {0, 59, 63}},
        {160, {0, 60, 63}},  {161, {0, 63, 63}}, {162, {1, 63, 63}}, {239, {59, 63, 63}},
        {240, {60, 63, 63}},
    };
    const platform::DacPalette& dac = platform::CurrentPalette();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(dac[static_cast<size_t>(c.entry)], c.colour);
    }
    for (size_t e = 241; e < 256; ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(dac[e], platform::DefaultPalette()[e]);
    }
}

// Whether the process holds the mesh file open, as the kernel sees it.
bool MeshFileOpen() {
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The error_code overload does not throw, so a descriptor whose link cannot be read is
        // passed over.
        const auto target = std::filesystem::read_symlink(fd.path(), error);
        if (!error && target.filename() == "kalidrome.vrx") {
            return true;
        }
    }
    return false;
}

// A PC whose keyboard already holds a key, noting what the driver makes it do and when.
class KeyWaitingFrontend final : public platform::Frontend {
public:
    // The notes live in the test, because the frontend itself is handed over to the platform; the
    // vector must outlive it.
    explicit KeyWaitingFrontend(std::vector<std::string>& events) : events_(events) {}

    void EnterGraphicsMode() override {
        // The file is looked for during the call itself, which is what ties its state to the order
        // of events.
        events_.push_back(MeshFileOpen() ? "mode 13h, file open" : "mode 13h, file closed");
    }
    void EnterTextMode() override {
        events_.push_back(MeshFileOpen() ? "mode 3, file open" : "mode 3, file closed");
    }
    bool PollKeystroke() override {
        const uint8_t* screen = platform::VideoMemory();
        bool drawn = false;
        for (int i = 0; i < raster::PresentedRows * raster::ScreenWidth && !drawn; ++i) {
            drawn = screen[i] != 0;
        }
        events_.push_back(drawn ? "poll after a drawn frame" : "poll after a blank frame");
        // A key is there from the first poll, so a second frame would show as a second poll in the
        // events.
        return true;
    }
    platform::DosTime TimeOfDay() override {
        return {12, 0, 0, 0};
    }
    void Restore() override {}

private:
    std::vector<std::string>& events_;
};

TEST(RunDemo, WithAKeyWaitingDrawsOneFrameThenTextModeThenClosesTheFile) {
    support::ScratchDir dir;
    std::filesystem::copy_file(KALIDROME_SOURCE_DIR "/kalidrome.vrx", dir.PathOf("kalidrome.vrx"));
    support::WorkingDirectory cwd(dir.Path());
    transform::InitAngleTables();

    std::vector<std::string> events;
    platform::InstallFrontend(std::make_unique<KeyWaitingFrontend>(events));
    app::RunDemo();
    // Takes the frontend out before events, which it refers to, goes out of scope.
    platform::InstallFrontend(nullptr);

    const std::vector<std::string> expected = {"mode 13h, file open", "poll after a drawn frame",
                                               "mode 3, file open"};
    EXPECT_EQ(events, expected);
    EXPECT_FALSE(MeshFileOpen());
}

} // namespace

// Putting the window's picture on screen: SDL's renderer on the graphics card, or the window's own
// memory filled by the processor. Both show the same pixels, scaled by picture_scaler.
#pragma once

#include "platform/frontends/window/picture_scaler.h"
#include "platform/frontends/window/wayland_memory.h"
#include "platform/launch/watch_settings.h"
#include "platform/pc/screen.h"

#include <SDL.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class WindowOutput {
public:
    // Opens the way asked for on the window; Auto takes the graphics card's renderer only where
    // OpenGL is a hardware one. Empty on success, else why nothing could be opened. *note says
    // which way was taken and why, for --verbose.
    std::string Open(SDL_Window* window, Renderer asked, std::string& note);
    void Close();

    // On Wayland the window's own memory is ours (WaylandMemory), on a window made without OpenGL
    // (SDL_WINDOW_VULKAN, with LoadVulkanStandIn): whether the way asked for takes it there. Asked
    // before the window is made.
    static bool WantsWaylandMemory(Renderer asked);
    // After Open on Wayland: the card's OpenGL turned out to be a software one, and the window is
    // to be made again without OpenGL and opened with OpenWaylandMemory.
    bool WantsWindowWithoutOpenGl() const {
        return remake_;
    }
    std::string OpenWaylandMemory(SDL_Window* window);

    // The screen (320x200 DAC indices) through the palette, laid out for the window's size now.
    // False when the display cannot take a picture yet (the last one not yet shown), so that it
    // is to be shown again a little later.
    bool Show(const uint8_t* screen, const DacPalette& palette, Scaling scaling, PixelShape aspect);

    // On Wayland memory: whether the compositor has yet to show the last picture.
    bool WaitsUntilShown() const {
        return wayland_ != nullptr && wayland_->WaitsUntilShown();
    }
    // On Wayland memory: waits at most timeout for the compositor to have shown the last picture.
    void WaitUntilShown(std::chrono::milliseconds timeout) {
        if (wayland_ != nullptr) {
            wayland_->WaitUntilShown(timeout);
        }
    }

    bool OnWaylandMemory() const {
        return wayland_ != nullptr;
    }

    bool OnCard() const {
        return renderer_ != nullptr;
    }

    // Asks OpenGL to swap at the display's refresh (a swap interval of 1), so that each Show puts
    // the picture on the next refresh and waits for it. True only where the driver takes it: Mesa's
    // software OpenGL on an X server without a graphics card, for one, does not, and the window's
    // own memory (XShm) has no such thing at all.
    bool SwapAtRefresh();

private:
    bool OpenCard(std::string& failure);
    bool OpenMemory(std::string& failure);
    void ShowOnCard(const uint8_t* screen, const DacPalette& palette);
    void ShowInMemory(const uint8_t* screen, const DacPalette& palette);
    bool ShowOnWayland(const uint8_t* screen, const DacPalette& palette);
    void Lay(int width, int height, Scaling scaling, PixelShape aspect);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureWidth_ = 0;
    int textureHeight_ = 0;
    // The taps for the size they were made for.
    PictureScale scale_;
    int laidWidth_ = -1;
    int laidHeight_ = -1;
    Scaling laidScaling_ = Scaling::Nearest;
    PixelShape laidAspect_ = PixelShape::Vga;
    std::vector<uint32_t> rows_;
    // Ours on Wayland, and what its surface shows now, so that only the rows that change are
    // marked so for the compositor.
    std::unique_ptr<WaylandMemory> wayland_;
    bool remake_ = false;
    bool shownWhole_ = false;
    std::array<uint8_t, ScreenWidth * ScreenHeight> shownScreen_{};
    std::array<uint32_t, 256> shownColours_{};
};

} // namespace platform

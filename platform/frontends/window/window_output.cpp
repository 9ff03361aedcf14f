// The window's picture on the graphics card through SDL's renderer, or in the window's own memory.
//
// Either way the picture is scaled to the window's pixels here, by the processor, so the card
// only copies it one to one and both ways give the same pixels. The card is worth it only where
// its OpenGL is a hardware one: Mesa's software OpenGL (llvmpipe) spends a third of a core and a
// hundred megabytes on what a copy into shared memory (XShm) does in a few per cent.
#include "platform/frontends/window/window_output.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <string_view>
#include <unistd.h>

namespace platform {

namespace {

constexpr uint32_t GlRenderer = 0x1F01;

// Whether this machine shows a graphics card that could run OpenGL in hardware: a DRM render node,
// or NVIDIA's own driver. Without one, OpenGL is Mesa's software one, and not worth loading.
bool HasGraphicsCard() {
    if (::access("/dev/nvidiactl", F_OK) == 0) {
        return true;
    }
    DIR* folder = ::opendir("/dev/dri");
    if (folder == nullptr) {
        return false;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(folder)) {
        found = found || std::string_view(entry->d_name).starts_with("renderD");
    }
    ::closedir(folder);
    return found;
}

// OpenGL's name for what draws, when the renderer draws with OpenGL; empty otherwise.
std::string OpenGlRenderer(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 ||
        !std::string_view(info.name).starts_with("opengl")) {
        return {};
    }
    using GetString = const unsigned char* (*)(uint32_t);
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = getString != nullptr ? getString(GlRenderer) : nullptr;
    return name != nullptr ? reinterpret_cast<const char*>(name) : "";
}

bool IsSoftwareOpenGl(std::string_view name) {
    for (const std::string_view software :
         {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
        if (name.find(software) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

uint32_t WindowColour(const SDL_PixelFormat* format, const DacEntry& entry) {
    return SDL_MapRGB(format, ExpandDacValue(entry.Red), ExpandDacValue(entry.Green),
                      ExpandDacValue(entry.Blue));
}

// Black around the target, in a picture of 32-bit pixels.
void ClearAround(const WindowArea& target, int width, int height, uint32_t* pixels, size_t pitch,
                 uint32_t black) {
    for (int y = 0; y < height; ++y) {
        uint32_t* row = pixels + static_cast<size_t>(y) * pitch;
        if (y < target.Y || y >= target.Y + target.Height) {
            std::fill(row, row + width, black);
        } else {
            std::fill(row, row + std::clamp(target.X, 0, width), black);
            std::fill(row + std::clamp(target.X + target.Width, 0, width), row + width, black);
        }
    }
}

bool IsWayland() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "wayland") == 0;
}

// The DAC's colour as the card's texture and Wayland's XRGB8888 buffers take it.
uint32_t PlainColour(const DacEntry& entry) {
    return 0xFF000000u | static_cast<uint32_t>(ExpandDacValue(entry.Red)) << 16 |
           static_cast<uint32_t>(ExpandDacValue(entry.Green)) << 8 | ExpandDacValue(entry.Blue);
}

} // namespace

bool WindowOutput::WantsWaylandMemory(Renderer asked) {
    return IsWayland() &&
           (asked == Renderer::Software || (asked == Renderer::Auto && !HasGraphicsCard())) &&
           LoadVulkanStandIn();
}

std::string WindowOutput::OpenWaylandMemory(SDL_Window* window) {
    window_ = window;
    remake_ = false;
    wayland_ = std::make_unique<WaylandMemory>();
    std::string failure = wayland_->Open(window);
    if (!failure.empty()) {
        wayland_.reset();
    }
    shownWhole_ = false;
    return failure;
}

std::string WindowOutput::Open(SDL_Window* window, Renderer asked, std::string& note) {
    window_ = window;
    remake_ = false;
    std::string failure;
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_VULKAN) != 0) {
        note = "on Wayland: the window is drawn by the processor into shared memory (wl_shm), ";
        note += asked == Renderer::Software
                    ? "as --renderer asks"
                    : "since this machine shows no graphics card (no /dev/dri render node), so "
                      "OpenGL here could only be software";
        return OpenWaylandMemory(window);
    }
    if (IsWayland()) {
        // There, on a window made with OpenGL, the window's memory itself goes on screen through
        // an OpenGL texture.
        note = "on Wayland: ";
    }
    if (asked == Renderer::Software) {
        note += "the window is drawn by the processor into its own memory, as --renderer asks";
        return OpenMemory(failure) ? "" : failure;
    }
    if (asked == Renderer::Auto && !HasGraphicsCard()) {
        note += "the window is drawn by the processor into its own memory: this machine shows no "
                "graphics card (no /dev/dri render node), so OpenGL here could only be software";
        return OpenMemory(failure) ? "" : failure;
    }
    if (!OpenCard(failure)) {
        return failure;
    }
    const std::string gl = OpenGlRenderer(renderer_);
    if (asked == Renderer::Auto && IsSoftwareOpenGl(gl)) {
        Close();
        window_ = window;
        if (IsWayland() && LoadVulkanStandIn()) {
            note += "the window is drawn by the processor into shared memory (wl_shm): OpenGL "
                    "here is " +
                    gl + ", a software one";
            remake_ = true;
            return {};
        }
        note += "the window is drawn by the processor into its own memory: OpenGL here is " + gl +
                ", a software one";
        return OpenMemory(failure) ? "" : failure;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    note += std::string("the window is drawn by SDL's ") + info.name + " renderer" +
            (gl.empty() ? "" : " (OpenGL here is " + gl + ")") +
            (asked == Renderer::Gpu ? ", as --renderer asks" : "");
    return {};
}

bool WindowOutput::OpenCard(std::string& failure) {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (renderer_ == nullptr) {
        failure = std::string("cannot open the window: SDL's renderer: ") + SDL_GetError();
        return false;
    }
    return true;
}

// On X the window's memory is an XShm image the server reads directly; SDL would otherwise put
// even that through an OpenGL texture. SDL 2.26's Wayland driver has no memory of its own for a
// window and always goes through a texture of its renderer: on Wayland this is only the way left
// where the window could not be made without OpenGL (OpenWaylandMemory is the way there).
bool WindowOutput::OpenMemory(std::string& failure) {
    // SDL reads this once, at the first window's memory.
    const bool wayland = std::strcmp(SDL_GetCurrentVideoDriver(), "wayland") == 0;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, wayland ? "1" : "0");
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr || surface->format->BytesPerPixel != 4) {
        failure = std::string("cannot open the window: its memory: ") +
                  (surface == nullptr ? SDL_GetError() : "not 32 bits a pixel");
        return false;
    }
    return true;
}

// SDL_RenderSetVSync is not asked: where the driver refuses, SDL 2.26 pretends, sleeping in every
// present until a refresh it works out from the display mode, which would hold the window's
// thread to a guess. The swap interval read back says whether the driver itself took it.
bool WindowOutput::SwapAtRefresh() {
    if (renderer_ == nullptr || SDL_GL_GetCurrentContext() == nullptr) {
        return false;
    }
    if (SDL_GL_SetSwapInterval(1) == 0 && SDL_GL_GetSwapInterval() == 1) {
        return true;
    }
    SDL_GL_SetSwapInterval(0);
    SDL_ClearError();
    return false;
}

void WindowOutput::Close() {
    // The renderer takes its texture with it.
    if (renderer_ != nullptr) {
        SDL_DestroyRenderer(renderer_);
    }
    renderer_ = nullptr;
    texture_ = nullptr;
    textureWidth_ = textureHeight_ = 0;
    wayland_.reset();
    laidWidth_ = laidHeight_ = -1;
    window_ = nullptr;
}

void WindowOutput::Lay(int width, int height, Scaling scaling, PixelShape aspect) {
    if (width == laidWidth_ && height == laidHeight_ && scaling == laidScaling_ &&
        aspect == laidAspect_) {
        return;
    }
    scale_ = MakePictureScale(PlacePicture(width, height, scaling, aspect), scaling);
    // All of a window laid out anew changes.
    shownWhole_ = false;
    laidWidth_ = width;
    laidHeight_ = height;
    laidScaling_ = scaling;
    laidAspect_ = aspect;
}

bool WindowOutput::Show(const uint8_t* screen, const DacPalette& palette, Scaling scaling,
                        PixelShape aspect) {
    if (window_ == nullptr) {
        return true;
    }
    int width = 0;
    int height = 0;
    if (wayland_ != nullptr) {
        wayland_->Size(width, height);
        Lay(width, height, scaling, aspect);
        return ShowOnWayland(screen, palette);
    }
    if (renderer_ != nullptr) {
        SDL_GetRendererOutputSize(renderer_, &width, &height);
        Lay(width, height, scaling, aspect);
        ShowOnCard(screen, palette);
    } else if (SDL_Surface* surface = SDL_GetWindowSurface(window_); surface != nullptr) {
        Lay(surface->w, surface->h, scaling, aspect);
        ShowInMemory(screen, palette);
    }
    return true;
}

// The picture area as one texture the card copies one to one; the rest is the renderer's black.
void WindowOutput::ShowOnCard(const uint8_t* screen, const DacPalette& palette) {
    const WindowArea& target = scale_.Target;
    if (texture_ == nullptr || textureWidth_ != target.Width || textureHeight_ != target.Height) {
        if (texture_ != nullptr) {
            SDL_DestroyTexture(texture_);
        }
        texture_ = target.Width > 0 && target.Height > 0
                       ? SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, target.Width, target.Height)
                       : nullptr;
        textureWidth_ = texture_ != nullptr ? target.Width : 0;
        textureHeight_ = texture_ != nullptr ? target.Height : 0;
        if (texture_ != nullptr) {
            SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
        }
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    void* texels = nullptr;
    int pitch = 0;
    if (texture_ != nullptr && SDL_LockTexture(texture_, nullptr, &texels, &pitch) == 0) {
        uint32_t colours[256];
        for (size_t i = 0; i < 256; ++i) {
            colours[i] = PlainColour(palette[i]);
        }
        PictureScale atOrigin = scale_;
        atOrigin.Target.X = 0;
        atOrigin.Target.Y = 0;
        DrawScaledPicture(atOrigin, screen, colours, static_cast<uint32_t*>(texels),
                          static_cast<size_t>(pitch) / sizeof(uint32_t), rows_);
        SDL_UnlockTexture(texture_);
        const SDL_Rect place{target.X, target.Y, target.Width, target.Height};
        SDL_RenderCopy(renderer_, texture_, nullptr, &place);
    }
    SDL_RenderPresent(renderer_);
}

void WindowOutput::ShowInMemory(const uint8_t* screen, const DacPalette& palette) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr || surface->format->BytesPerPixel != 4 ||
        (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)) {
        return;
    }
    uint32_t colours[256];
    for (size_t i = 0; i < 256; ++i) {
        colours[i] = WindowColour(surface->format, palette[i]);
    }
    auto* pixels = static_cast<uint32_t*>(surface->pixels);
    const size_t pitch = static_cast<size_t>(surface->pitch) / sizeof(uint32_t);
    ClearAround(scale_.Target, surface->w, surface->h, pixels, pitch,
                SDL_MapRGB(surface->format, 0, 0, 0));
    DrawScaledPicture(scale_, screen, colours, pixels, pitch, rows_);
    if (SDL_MUSTLOCK(surface)) {
        SDL_UnlockSurface(surface);
    }
    SDL_UpdateWindowSurface(window_);
}

// The whole window is drawn into a free buffer (it holds a picture two frames old), and the
// compositor told which rows differ from the picture on show: those whose screen rows (either
// of a blended pair, at sharp) changed, or all of them after a new layout or palette.
bool WindowOutput::ShowOnWayland(const uint8_t* screen, const DacPalette& palette) {
    uint32_t colours[256];
    bool sameColours = shownWhole_;
    for (size_t i = 0; i < 256; ++i) {
        colours[i] = PlainColour(palette[i]);
        sameColours = sameColours && colours[i] == shownColours_[i];
    }
    int firstRow = ScreenHeight;
    int lastRow = -1;
    for (int y = 0; y < ScreenHeight; ++y) {
        const size_t at = static_cast<size_t>(y) * ScreenWidth;
        if (std::memcmp(screen + at, shownScreen_.data() + at, ScreenWidth) != 0) {
            firstRow = std::min(firstRow, y);
            lastRow = y;
        }
    }
    if (sameColours && lastRow < 0) {
        return true;
    }
    const int width = laidWidth_;
    const int height = laidHeight_;
    size_t pitch = 0;
    uint32_t* pixels = wayland_->Begin(width, height, pitch);
    if (pixels == nullptr) {
        return false;
    }
    ClearAround(scale_.Target, width, height, pixels, pitch, 0xFF000000u);
    DrawScaledPicture(scale_, screen, colours, pixels, pitch, rows_);
    int first = 0;
    int last = height - 1;
    if (sameColours) {
        first = height;
        last = -1;
        const auto changed = [&](uint16_t row) { return row >= firstRow && row <= lastRow; };
        for (size_t y = 0; y < scale_.Rows.size(); ++y) {
            const ScaleTap& tap = scale_.Rows[y];
            if (changed(tap.First) || (tap.Weight != 0 && changed(tap.Second))) {
                const int row = std::clamp(scale_.Target.Y + static_cast<int>(y), 0, height - 1);
                first = std::min(first, row);
                last = std::max(last, row);
            }
        }
    }
    wayland_->Finish(first, last);
    std::memcpy(shownScreen_.data(), screen, shownScreen_.size());
    std::copy(std::begin(colours), std::end(colours), shownColours_.begin());
    shownWhole_ = true;
    return true;
}

} // namespace platform

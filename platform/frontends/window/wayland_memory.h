// The window's own memory on Wayland: two shared-memory buffers put on SDL's surface by us, since
// SDL 2.26's Wayland driver has none and would put the picture through OpenGL.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

struct wl_buffer;
struct wl_callback;
struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_shm;
struct wl_surface;

namespace platform {

// SDL's Wayland driver loads OpenGL (Mesa's EGL: some 75 MB and, with a context, llvmpipe's
// threads) and puts an OpenGL surface on every window, unless the window is made for Vulkan. This
// makes SDL take the program itself for its Vulkan library, which offers the Wayland surface and
// nothing else; no device is ever asked of it. True when SDL took it; the window is then to be
// made with SDL_WINDOW_VULKAN and shown only through WaylandMemory.
bool LoadVulkanStandIn();

class WaylandMemory {
public:
    WaylandMemory() = default;
    ~WaylandMemory();
    WaylandMemory(const WaylandMemory&) = delete;
    WaylandMemory& operator=(const WaylandMemory&) = delete;

    // Empty once the compositor's shared memory is ready for the window, else why not.
    std::string Open(SDL_Window* window);
    void Close();

    // The window's size in its buffer's pixels now.
    void Size(int& width, int& height) const;

    // A buffer of the window's size to draw the next picture into, when the compositor has shown
    // the last one (its frame callback came) and let go of one of the two; else nullptr, and the
    // picture is to be tried again later. *pitch is in pixels.
    uint32_t* Begin(int width, int height, size_t& pitch);
    bool WaitsUntilShown() const {
        return frame_ != nullptr;
    }
    // Waits at most timeout for the compositor to say it has shown the last picture put on.
    void WaitUntilShown(std::chrono::milliseconds timeout);
    // Puts the buffer Begin gave on the surface, rows first..last (of the buffer) marked changed.
    void Finish(int first, int last);

private:
    struct Buffer {
        wl_buffer* Handle = nullptr;
        uint32_t* Pixels = nullptr;
        bool Busy = false;
    };

    static void Released(void* data, wl_buffer* buffer);
    static void FrameShown(void* data, wl_callback* callback, uint32_t time);
    static void NoteGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                           uint32_t version);
    static void NoteGlobalRemoved(void* data, wl_registry* registry, uint32_t name);

    // What the compositor sent us, waiting at most timeout for something to come.
    void ReadEvents(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
    bool MakeBuffers(int width, int height);
    void DropBuffers();

    SDL_Window* window_ = nullptr;
    wl_display* display_ = nullptr;
    wl_surface* surface_ = nullptr;
    wl_event_queue* queue_ = nullptr;
    // The display and the surface as seen from our queue, so that what they send us is read
    // here and never among SDL's events.
    wl_display* displayOnQueue_ = nullptr;
    wl_surface* surfaceOnQueue_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_callback* frame_ = nullptr;
    Buffer buffers_[2];
    Buffer* drawing_ = nullptr;
    void* memory_ = nullptr;
    size_t memorySize_ = 0;
    int width_ = 0;
    int height_ = 0;
};

} // namespace platform

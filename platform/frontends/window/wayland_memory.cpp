// The window's own memory on Wayland: two wl_shm buffers on SDL's surface, paced by frame
// callbacks.
//
// Without them SDL 2.26 shows a window's memory on Wayland only through an OpenGL texture, which
// where OpenGL is Mesa's software one costs a third of a core and over 100 MB for what a copy into
// shared memory does in a few per cent. SDL keeps the window itself (its shell surface, its input
// and its events); only the surface's content is ours.
#include "platform/frontends/window/wayland_memory.h"

#include <SDL_syswm.h>
#include <SDL_vulkan.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

// What SDL asks of a Vulkan library before it makes a Vulkan window on Wayland: that it offer the
// surface extensions. Nothing else is ever asked, since no Vulkan instance is made.
namespace {

constexpr int32_t VulkanSuccess = 0;
constexpr int32_t VulkanIncomplete = 5;

struct VulkanExtension {
    char Name[256];
    uint32_t Version;
};

constexpr const char* OfferedExtensions[] = {"VK_KHR_surface", "VK_KHR_wayland_surface"};
constexpr uint32_t OfferedCount = 2;

int32_t ListExtensions(const char* layer, uint32_t* count, VulkanExtension* extensions) {
    if (layer != nullptr) {
        *count = 0;
        return VulkanSuccess;
    }
    if (extensions == nullptr) {
        *count = OfferedCount;
        return VulkanSuccess;
    }
    const uint32_t given = *count < OfferedCount ? *count : OfferedCount;
    for (uint32_t i = 0; i < given; ++i) {
        std::memset(&extensions[i], 0, sizeof extensions[i]);
        std::strncpy(extensions[i].Name, OfferedExtensions[i], sizeof extensions[i].Name - 1);
        extensions[i].Version = 1;
    }
    *count = given;
    return given < OfferedCount ? VulkanIncomplete : VulkanSuccess;
}

} // namespace

// Exported from the program (the window library's link options say so), where SDL finds it by
// name in the handle dlopen("") gives: the program's own.
extern "C" [[gnu::visibility("default")]] void (*vkGetInstanceProcAddr(void* instance,
                                                                       const char* name))() {
    if (instance == nullptr && name != nullptr &&
        std::strcmp(name, "vkEnumerateInstanceExtensionProperties") == 0) {
        return reinterpret_cast<void (*)()>(&ListExtensions);
    }
    return nullptr;
}

namespace platform {

bool LoadVulkanStandIn() {
    // Held for the life of the process: SDL would otherwise drop it with the last window.
    static const bool loaded = [] {
        if (SDL_Vulkan_LoadLibrary("") == 0) {
            return true;
        }
        SDL_ClearError();
        return false;
    }();
    return loaded;
}

WaylandMemory::~WaylandMemory() {
    Close();
}

void WaylandMemory::NoteGlobal(void* data, wl_registry* registry, uint32_t name,
                               const char* interface, uint32_t) {
    auto* self = static_cast<WaylandMemory*>(data);
    if (self->shm_ == nullptr && std::strcmp(interface, wl_shm_interface.name) == 0) {
        self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    }
}

void WaylandMemory::NoteGlobalRemoved(void*, wl_registry*, uint32_t) {}

void WaylandMemory::Released(void* data, wl_buffer*) {
    static_cast<Buffer*>(data)->Busy = false;
}

void WaylandMemory::FrameShown(void* data, wl_callback* callback, uint32_t) {
    auto* self = static_cast<WaylandMemory*>(data);
    wl_callback_destroy(callback);
    self->frame_ = nullptr;
}

std::string WaylandMemory::Open(SDL_Window* window) {
    Close();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND) {
        SDL_ClearError();
        return "cannot open the window: its memory: SDL does not give its Wayland surface";
    }
    window_ = window;
    display_ = info.info.wl.display;
    surface_ = info.info.wl.surface;
    queue_ = wl_display_create_queue(display_);
    displayOnQueue_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    surfaceOnQueue_ = static_cast<wl_surface*>(wl_proxy_create_wrapper(surface_));
    if (queue_ == nullptr || displayOnQueue_ == nullptr || surfaceOnQueue_ == nullptr) {
        Close();
        return "cannot open the window: its memory: out of memory";
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(displayOnQueue_), queue_);
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(surfaceOnQueue_), queue_);
    static const wl_registry_listener Listener{NoteGlobal, NoteGlobalRemoved};
    registry_ = wl_display_get_registry(displayOnQueue_);
    wl_registry_add_listener(registry_, &Listener, this);
    if (wl_display_roundtrip_queue(display_, queue_) < 0 || shm_ == nullptr) {
        Close();
        return "cannot open the window: the Wayland compositor offers no shared memory (wl_shm)";
    }
    return {};
}

void WaylandMemory::Close() {
    DropBuffers();
    if (frame_ != nullptr) {
        wl_callback_destroy(frame_);
        frame_ = nullptr;
    }
    if (shm_ != nullptr) {
        wl_shm_destroy(shm_);
        shm_ = nullptr;
    }
    if (registry_ != nullptr) {
        wl_registry_destroy(registry_);
        registry_ = nullptr;
    }
    if (surfaceOnQueue_ != nullptr) {
        wl_proxy_wrapper_destroy(surfaceOnQueue_);
        surfaceOnQueue_ = nullptr;
    }
    if (displayOnQueue_ != nullptr) {
        wl_proxy_wrapper_destroy(displayOnQueue_);
        displayOnQueue_ = nullptr;
    }
    if (queue_ != nullptr) {
        wl_event_queue_destroy(queue_);
        queue_ = nullptr;
    }
    window_ = nullptr;
    display_ = nullptr;
    surface_ = nullptr;
}

void WaylandMemory::Size(int& width, int& height) const {
    width = height = 0;
    if (window_ != nullptr) {
        SDL_Vulkan_GetDrawableSize(window_, &width, &height);
    }
}

// What the compositor sent us and is waiting, read without waiting: SDL reads the same connection
// for its own events, and libwayland lets either read for both. A connection that failed
// dispatches nothing more, and is left to the event loop to report.
void WaylandMemory::ReadEvents(std::chrono::milliseconds timeout) {
    while (wl_display_prepare_read_queue(display_, queue_) != 0) {
        if (wl_display_dispatch_queue_pending(display_, queue_) < 0) {
            return;
        }
    }
    wl_display_flush(display_);
    pollfd ready{wl_display_get_fd(display_), POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(timeout.count())) > 0) {
        wl_display_read_events(display_);
    } else {
        wl_display_cancel_read(display_);
    }
    wl_display_dispatch_queue_pending(display_, queue_);
}

void WaylandMemory::DropBuffers() {
    for (Buffer& buffer : buffers_) {
        if (buffer.Handle != nullptr) {
            // The compositor keeps what it still shows of a destroyed buffer.
            wl_buffer_destroy(buffer.Handle);
        }
        buffer = Buffer{};
    }
    if (memory_ != nullptr) {
        ::munmap(memory_, memorySize_);
    }
    memory_ = nullptr;
    memorySize_ = 0;
    width_ = height_ = 0;
    drawing_ = nullptr;
}

// One shared file holds both buffers; the compositor maps it once.
bool WaylandMemory::MakeBuffers(int width, int height) {
    DropBuffers();
    const size_t stride = static_cast<size_t>(width) * sizeof(uint32_t);
    const size_t one = stride * static_cast<size_t>(height);
    const int fd = ::memfd_create("kalidrome-window", MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    void* memory = MAP_FAILED;
    if (::ftruncate(fd, static_cast<off_t>(2 * one)) == 0) {
        memory = ::mmap(nullptr, 2 * one, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (memory == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<int32_t>(2 * one));
    static const wl_buffer_listener Listener{Released};
    for (size_t i = 0; i < 2; ++i) {
        Buffer& buffer = buffers_[i];
        buffer.Handle =
            wl_shm_pool_create_buffer(pool, static_cast<int32_t>(i * one), width, height,
                                      static_cast<int32_t>(stride), WL_SHM_FORMAT_XRGB8888);
        buffer.Pixels = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(memory) + i * one);
        wl_buffer_add_listener(buffer.Handle, &Listener, &buffer);
    }
    // The buffers keep the pool's memory; the compositor has its own mapping of the file.
    wl_shm_pool_destroy(pool);
    ::close(fd);
    memory_ = memory;
    memorySize_ = 2 * one;
    width_ = width;
    height_ = height;
    return true;
}

void WaylandMemory::WaitUntilShown(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    // A connection that failed answers no more; the event loop reports it.
    while (window_ != nullptr && frame_ != nullptr && wl_display_get_error(display_) == 0) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return;
        }
        // Events of SDL's that come meanwhile wait in its queue for its next read.
        ReadEvents(left);
    }
}

uint32_t* WaylandMemory::Begin(int width, int height, size_t& pitch) {
    if (window_ == nullptr || width <= 0 || height <= 0) {
        return nullptr;
    }
    ReadEvents();
    if (frame_ != nullptr) {
        return nullptr;
    }
    if ((width != width_ || height != height_) && !MakeBuffers(width, height)) {
        return nullptr;
    }
    drawing_ = nullptr;
    for (Buffer& buffer : buffers_) {
        if (!buffer.Busy) {
            drawing_ = &buffer;
            break;
        }
    }
    pitch = static_cast<size_t>(width_);
    return drawing_ != nullptr ? drawing_->Pixels : nullptr;
}

void WaylandMemory::Finish(int first, int last) {
    if (drawing_ == nullptr) {
        return;
    }
    wl_surface_attach(surface_, drawing_->Handle, 0, 0);
    if (last >= first) {
        if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) >=
            WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
            wl_surface_damage_buffer(surface_, 0, first, width_, last - first + 1);
        } else {
            // Older compositors take damage in the surface's own units; all of it is safe.
            wl_surface_damage(surface_, 0, 0, INT32_MAX, INT32_MAX);
        }
    }
    static const wl_callback_listener Listener{FrameShown};
    frame_ = wl_surface_frame(surfaceOnQueue_);
    wl_callback_add_listener(frame_, &Listener, this);
    wl_surface_commit(surface_);
    drawing_->Busy = true;
    drawing_ = nullptr;
    wl_display_flush(display_);
}

} // namespace platform

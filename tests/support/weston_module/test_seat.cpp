// A weston module for the window's tests: a seat with a keyboard, whose keys the test presses,
// and a view of what the compositor shows, through a FIFO of commands.
//
// weston's headless backend has no input devices and so offers no seat; a client can neither get
// a keyboard nor be told of a key. Loaded with --modules, this module adds one, and reads lines
// from the FIFO that KALIDROME_WESTON_CONTROL names:
//   key CODE 1|0     presses or releases the evdev key CODE
//   shot PATH        writes the first output as a binary PPM to PATH (made whole, then renamed)
//   views PATH       writes one line "PID X Y WIDTH HEIGHT" for each view that is not a
//                    subsurface, topmost first, to PATH
// Answers appear under their name only when complete, so the test waits for the name.
#include <libweston/libweston.h>

#include <pixman.h>
#include <wayland-server.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// libweston exports these to its backends, but its installed headers do not declare them.
extern "C" {
void weston_seat_init(struct weston_seat* seat, struct weston_compositor* ec, const char* name);
int weston_seat_init_keyboard(struct weston_seat* seat, struct xkb_keymap* keymap);
void weston_seat_init_pointer(struct weston_seat* seat);
void notify_key(struct weston_seat* seat, const struct timespec* time, uint32_t key,
                enum wl_keyboard_key_state state, enum weston_key_state_update update);
WL_EXPORT int wet_module_init(struct weston_compositor* compositor, int* argc, char* argv[]);
}

namespace {

struct TestSeat {
    weston_compositor* Compositor = nullptr;
    weston_seat Seat{};
    int Control = -1;
    std::string Pending;
};

// Writes the text to path through a temporary name, so the reader never sees half of it.
void Publish(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".part";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (out == nullptr) {
        return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    std::rename(temporary.c_str(), path.c_str());
}

void PressKey(TestSeat& test, uint32_t code, bool down) {
    timespec now{};
    weston_compositor_get_time(&now);
    notify_key(&test.Seat, &now, code,
               down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED,
               STATE_UPDATE_AUTOMATIC);
}

void WriteShot(TestSeat& test, const std::string& path) {
    weston_compositor* compositor = test.Compositor;
    if (wl_list_empty(&compositor->output_list) || compositor->renderer == nullptr) {
        return;
    }
    weston_output* output = wl_container_of(compositor->output_list.next, output, link);
    const int width = output->current_mode->width;
    const int height = output->current_mode->height;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (compositor->renderer->read_pixels(output, PIXMAN_a8r8g8b8, pixels.data(), 0, 0,
                                          static_cast<uint32_t>(width),
                                          static_cast<uint32_t>(height)) != 0) {
        return;
    }
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    ppm.reserve(ppm.size() + pixels.size() * 3);
    for (const uint32_t p : pixels) {
        ppm += static_cast<char>(p >> 16 & 0xFF);
        ppm += static_cast<char>(p >> 8 & 0xFF);
        ppm += static_cast<char>(p & 0xFF);
    }
    Publish(path, ppm);
}

void WriteViews(TestSeat& test, const std::string& path) {
    std::string lines;
    weston_view* view = nullptr;
    wl_list_for_each(view, &test.Compositor->view_list, link) {
        weston_surface* surface = view->surface;
        // A window's decorations and other subsurfaces are placed relative to it.
        if (view->geometry.parent != nullptr) {
            continue;
        }
        pid_t pid = 0;
        if (surface->resource != nullptr) {
            wl_client_get_credentials(wl_resource_get_client(surface->resource), &pid, nullptr,
                                      nullptr);
        }
        lines += std::to_string(pid) + " " + std::to_string(static_cast<int>(view->geometry.x)) +
                 " " + std::to_string(static_cast<int>(view->geometry.y)) + " " +
                 std::to_string(surface->width) + " " + std::to_string(surface->height) + "\n";
    }
    Publish(path, lines);
}

void RunCommand(TestSeat& test, const std::string& line) {
    char word[16] = {};
    char argument[4096] = {};
    unsigned code = 0;
    unsigned down = 0;
    if (std::sscanf(line.c_str(), "key %u %u", &code, &down) == 2) {
        PressKey(test, code, down != 0);
    } else if (std::sscanf(line.c_str(), "%15s %4095s", word, argument) == 2) {
        if (std::strcmp(word, "shot") == 0) {
            WriteShot(test, argument);
        } else if (std::strcmp(word, "views") == 0) {
            WriteViews(test, argument);
        }
    }
}

int OnControl(int fd, uint32_t, void* data) {
    auto& test = *static_cast<TestSeat*>(data);
    char buffer[4096];
    for (;;) {
        const ssize_t length = read(fd, buffer, sizeof buffer);
        if (length <= 0) {
            break;
        }
        test.Pending.append(buffer, static_cast<size_t>(length));
    }
    for (size_t end; (end = test.Pending.find('\n')) != std::string::npos;) {
        const std::string line = test.Pending.substr(0, end);
        test.Pending.erase(0, end + 1);
        RunCommand(test, line);
    }
    return 0;
}

} // namespace

WL_EXPORT int wet_module_init(struct weston_compositor* compositor, int*, char*[]) {
    const char* control = std::getenv("KALIDROME_WESTON_CONTROL");
    if (control == nullptr) {
        weston_log("kalidrome test seat: KALIDROME_WESTON_CONTROL is not set\n");
        return -1;
    }
    auto* test = new TestSeat;
    test->Compositor = compositor;
    // Read and write, so the FIFO never reads as ended between two writers.
    test->Control = open(control, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (test->Control < 0) {
        weston_log("kalidrome test seat: cannot open %s: %s\n", control, std::strerror(errno));
        delete test;
        return -1;
    }
    weston_seat_init(&test->Seat, compositor, "kalidrome-test");
    if (weston_seat_init_keyboard(&test->Seat, nullptr) != 0) {
        weston_log("kalidrome test seat: no keyboard\n");
        return -1;
    }
    wl_event_loop_add_fd(wl_display_get_event_loop(compositor->wl_display), test->Control,
                         WL_EVENT_READABLE, OnControl, test);
    return 0;
}

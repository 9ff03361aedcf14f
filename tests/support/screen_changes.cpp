// Counting how often the largest window of an X server changes, with XGetImage.
#include "tests/support/screen_changes.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace support {

namespace {

// The largest mapped window at the top of the screen's tree: the terminal's.
bool LargestWindow(Display* display, Window& found, int& width, int& height) {
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // Xlib allocates the list of children, which has to be given back with XFree. The root's
    // children are the top-level windows, from the bottom of the stack to the top.
    if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) {
        return false;
    }
    long best = 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a{};
        // The comparison is strict, so of two windows with equal areas the lower in the stack is
        // kept. best stays 0 when no window is viewable, which the return value turns into false.
        if (XGetWindowAttributes(display, children[i], &a) != 0 && a.map_state == IsViewable &&
            static_cast<long>(a.width) * a.height > best) {
            best = static_cast<long>(a.width) * a.height;
            found = children[i];
            width = a.width;
            height = a.height;
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return best > 0;
}

} // namespace

bool CountScreenChanges(const std::string& name, double seconds, ScreenChanges& counted,
                        std::string& error) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) {
        error = "cannot open display " + name;
        return false;
    }
    Window window = 0;
    int width = 0;
    int height = 0;
    if (!LargestWindow(display, window, width, height)) {
        error = "no window on " + name;
        XCloseDisplay(display);
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // The limit is converted to the clock's own ticks, so fractions of a second count. With zero
    // or negative seconds the loop does not run and the counts stay 0.
    const Clock::time_point end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<char> last;
    long samples = 0;
    long changes = 0;
    long blank = 0;
    while (Clock::now() < end) {
        XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (image == nullptr) {
            // A failed capture ends the sampling early but still returns true with what was
            // counted. Samples and Seconds show how far it got.
            break;
        }
        // bytes_per_line includes any padding at the end of a row, so this is the size of the
        // whole buffer.
        const size_t size =
            static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height);
        // The first capture has no predecessor and adds to the samples only. Ten captures can thus
        // give nine differences at most.
        if (!last.empty() &&
            (last.size() != size || std::memcmp(last.data(), image->data, size) != 0)) {
            // Two colours at most: the terminal's background and, at most, its border.
            unsigned long colours[2] = {XGetPixel(image, 0, 0), 0};
            // The first pixel supplies the first colour. The second slot means nothing until seen
            // is 2, which is why the test below checks seen before comparing with it.
            int seen = 1;
            bool blankScreen = true;
            // Every second pixel of every second row is looked at, a quarter of the picture:
            // 640x480 takes 320 * 240 = 76800 reads at most. The third colour found ends both
            // loops.
            for (int y = 0; y < height && blankScreen; y += 2) {
                for (int x = 0; x < width && blankScreen; x += 2) {
                    const unsigned long c = XGetPixel(image, x, y);
                    if (c == colours[0] || (seen == 2 && c == colours[1])) {
                        continue;
                    }
                    if (seen == 2) {
                        blankScreen = false;
                    } else {
                        colours[seen++] = c;
                    }
                }
            }
            // Each differing capture raises exactly one of the two counters, so blank ones are not
            // among the changes.
            ++(blankScreen ? blank : changes);
        }
        // The pixels are copied before XDestroyImage, which frees the image's data along with it.
        last.assign(image->data, image->data + size);
        XDestroyImage(image);
        ++samples;
    }
    // The time is measured again because the last capture may finish after the limit. Rates should
    // be worked out from this figure, not from the seconds asked for.
    counted = {samples, changes, blank, std::chrono::duration<double>(Clock::now() - start).count(),
               width,   height};
    XCloseDisplay(display);
    return true;
}

} // namespace support

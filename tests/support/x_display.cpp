// Xvfb started on a free display, X tools run against it, window pictures and close requests.
#include "tests/support/x_display.h"

#include "tests/support/background_process.h"
#include "tests/support/scratch_dir.h"

#include <X11/Xlib.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace support {

namespace {

// Starts Xvfb as a child process and acts on windows of a display given by name. The server
// reports the display number it chose through a pipe inherited across the fork, and the
// constructor blocks until that number arrives. Display then gives the string that the free
// functions take. Pictures come from the import program by way of a PPM file, while closing,
// destroying and killing go straight through Xlib on a connection opened for that one call.
constexpr int StartTimeoutMilliseconds = 30'000;

// A server a test left stopped takes its SIGTERM once it runs again.
void StopServer(pid_t pid) {
    kill(pid, SIGTERM);
    // Without this a stopped server would keep the SIGTERM pending, and the waitpid below would
    // not return.
    kill(pid, SIGCONT);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Reads the display number that Xvfb writes, with a newline, once it accepts connections.
std::string ReadDisplayNumber(int fd) {
    std::string number;
    pollfd ready{fd, POLLIN, 0};
    // The timeout starts afresh for each byte. When it runs out, whatever was read so far is
    // returned, which is an empty string if nothing came.
    while (poll(&ready, 1, StartTimeoutMilliseconds) > 0) {
        char c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || c == '\n') {
            break;
        }
        number.push_back(c);
    }
    return number;
}

} // namespace

std::string XvfbServer::ProgramPath() {
    return FindOnPath("Xvfb");
}

XvfbServer::XvfbServer(int width, int height) {
    const std::string program = ProgramPath();
    if (program.empty()) {
        throw std::runtime_error("Xvfb is not installed");
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    // A size of 800 by 600 gives "800x600x24", the last part being the colour depth.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // A descriptor from pipe stays open across exec under the same number, so Xvfb can be told it
    // as text.
    const std::string fd = std::to_string(pipeFds[1]);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid_ == 0) {
        if (!DieWithParent(parent)) {
            _exit(127);
        }
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        close(pipeFds[0]);
        // With -displayfd Xvfb picks a free display itself. With -noreset it keeps its state when
        // the last client leaves, which matters here because each tool and each Xlib call connects
        // and disconnects again.
        execl(program.c_str(), program.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
              screen.c_str(), "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent's copy of the write end must be closed before reading. While it stayed open, an
    // Xvfb that died would cause no end of file, and the read would wait out the whole timeout.
    close(pipeFds[1]);
    const std::string number = ReadDisplayNumber(pipeFds[0]);
    close(pipeFds[0]);
    if (number.empty()) {
        // The destructor does not run when the constructor throws, so the child is ended and
        // reaped here.
        StopServer(pid_);
        throw std::runtime_error("Xvfb did not report a display number");
    }
    display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
    if (pid_ > 0) {
        StopServer(pid_);
    }
}

// argv must hold at least the tool's name, since its first element is looked up on PATH.
ProcessResult RunXTool(const std::string& display, const std::vector<std::string>& argv,
                       int killAfterSeconds) {
    ProcessOptions options;
    options.Argv = argv;
    options.Argv[0] = FindOnPath(argv[0]);
    if (options.Argv[0].empty()) {
        ProcessResult missing;
        // The status a shell gives for a command it cannot find, so callers can treat a missing
        // tool like one that failed.
        missing.ExitStatus = 127;
        missing.Stderr = argv[0] + " is not installed";
        return missing;
    }
    options.Environment = {{"DISPLAY", display}};
    options.KillAfterSeconds = killAfterSeconds;
    return RunProcess(options);
}

// Moves one cursor, at, through the header and then copies the pixels behind it. On failure Width
// and Height may already be overwritten, but Pixels is replaced only on success.
bool ParsePpm(const std::string& bytes, RgbImage& image) {
    size_t at = 0;
    auto skipSpace = [&] {
        while (at < bytes.size() &&
               (std::isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
            if (bytes[at] == '#') {
                // The cursor stops on the newline, which the next turn skips as white space; a
                // comment with no newline runs to the end of the data.
                at = bytes.find('\n', at);
                at = at == std::string::npos ? bytes.size() : at;
            } else {
                ++at;
            }
        }
    };
    auto readNumber = [&](int& value) {
        skipSpace();
        value = 0;
        const size_t start = at;
        while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at]))) {
            value = value * 10 + (bytes[at++] - '0');
        }
        // False when no digit stood here, so a missing number is not taken for zero.
        return at > start;
    };
    int maxValue = 0;
    if (bytes.compare(0, 2, "P6") != 0) {
        return false;
    }
    at = 2;
    if (!readNumber(image.Width) || !readNumber(image.Height) || !readNumber(maxValue) ||
        maxValue != 255 || at >= bytes.size()) {
        return false;
    }
    // Exactly one white space byte ends the header. Skipping more could swallow pixel bytes that
    // happen to equal 10 or 32.
    ++at;
    // A picture of 640 x 480 needs 921600 bytes. Fewer is a failure, while bytes beyond that are
    // ignored.
    const size_t size = static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height) * 3;
    if (bytes.size() - at < size) {
        return false;
    }
    image.Pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    return true;
}

bool CaptureWindow(const std::string& display, const std::string& window,
                   const std::string& scratchPath, RgbImage& image, std::string* error) {
    // A depth of 8 gives the maximum value of 255 that ParsePpm insists on. The picture file stays
    // at scratchPath afterwards.
    const ProcessResult taken =
        RunXTool(display, {"import", "-window", window, "-depth", "8", "ppm:" + scratchPath});
    if (taken.ExitStatus != 0) {
        if (error != nullptr) {
            *error = "import failed: " + taken.Stderr;
        }
        return false;
    }
    if (!ParsePpm(ReadFile(scratchPath), image)) {
        if (error != nullptr) {
            *error = "import wrote no readable PPM";
        }
        return false;
    }
    return true;
}

bool RequestWindowClose(const std::string& display, const std::string& window) {
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) {
        return false;
    }
    // Base 0 accepts the window's number in decimal or, with a leading 0x, in hexadecimal.
    const Window target = std::strtoul(window.c_str(), nullptr, 0);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window.
    // That client decides whether to close, so success here does not mean the window is gone.
    const Status sent = XSendEvent(connection, target, False, NoEventMask, &event);
    // Sends the buffered request and waits until the server has processed it, before the
    // connection closes.
    XSync(connection, False);
    XCloseDisplay(connection);
    return sent != 0;
}

bool ActOnWindow(const std::string& display, const std::string& window, HostileAct act) {
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) {
        return false;
    }
    const Window target = std::strtoul(window.c_str(), nullptr, 0);
    // Destroying takes away just this window and its children and leaves the client connected.
    // XKillClient uses the window only to find its client, and ends that client's whole
    // connection.
    if (act == HostileAct::DestroyWindow) {
        XDestroyWindow(connection, target);
    } else {
        XKillClient(connection, target);
    }
    XSync(connection, False);
    XCloseDisplay(connection);
    return true;
}

} // namespace support

// weston started headless in a runtime folder of its own, driven through the test seat's FIFO.
#include "tests/support/weston.h"

#include "tests/support/background_process.h"
#include "tests/support/process.h"
#include "tests/support/wait_for.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace support {

namespace {

// Runs a headless weston as a child process and drives it from outside. The constructor makes a
// FIFO, forks and execs weston, then waits for its Wayland socket file; with keyboard input it
// also opens the FIFO and makes one round trip. Commands leave as lines through Send. Ask adds the
// path of a fresh answer file and polls until that file exists, and Capture and Views parse what
// it held. A value of -1 in pid_ or controlFd_ means there is no process to signal or no FIFO to
// write to.
void Reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

std::string WestonCompositor::ProgramPath() {
    return FindOnPath("weston");
}

std::string WestonCompositor::SeatModulePath() {
#ifdef KALIDROME_WESTON_SEAT
    return KALIDROME_WESTON_SEAT;
#else
    return "";
#endif
}

WestonCompositor::WestonCompositor(int width, int height, Input input) {
    const std::string program = ProgramPath();
    if (program.empty()) {
        throw std::runtime_error("weston is not installed");
    }
    // libwayland refuses a runtime folder that others may enter.
    chmod(runtime_.Path().c_str(), 0700);
    // A fixed name cannot clash with another compositor's, because the socket is made inside this
    // object's own runtime folder.
    socket_ = "wayland-kalidrome-test";
    control_ = work_.PathOf("control");
    // The FIFO must exist before weston starts, since the seat module opens it while loading and
    // does not create it.
    if (mkfifo(control_.c_str(), 0600) != 0) {
        throw std::runtime_error(std::string("mkfifo: ") + std::strerror(errno));
    }
    std::vector<std::string> argv = {program,
                                     "--backend=headless-backend.so",
                                     "--use-pixman",
                                     "--no-config",
                                     "--idle-time=0",
                                     "--socket=" + socket_,
                                     "--width=" + std::to_string(width),
                                     "--height=" + std::to_string(height),
                                     "--log=" + work_.PathOf("weston.log")};
    // Checked before the fork, so a build without the module throws with no child to clean up.
    if (input == Input::Keyboard) {
        if (SeatModulePath().empty()) {
            throw std::runtime_error("this build has no weston test seat");
        }
        argv.push_back("--modules=" + SeatModulePath());
    }
    ProcessOptions options;
    options.Argv = argv;
    options.Environment = {{"XDG_RUNTIME_DIR", runtime_.Path()},
                           {"KALIDROME_WESTON_CONTROL", control_},
                           {"WAYLAND_DISPLAY", std::nullopt},
                           {"DISPLAY", std::nullopt}};
    std::vector<std::string> environment = EnvironmentFor(options);
    std::vector<char*> args = PointersTo(argv);
    std::vector<char*> envp = PointersTo(environment);
    // Taken before the fork, because getpid in the child would give the child's own number.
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
        execve(args[0], args.data(), envp.data());
        // Reached only when execve fails. The child's exit then ends the parent's wait early.
        _exit(127);
    }
    const std::string socketPath = runtime_.PathOf(socket_);
    const bool up = WaitFor(
        [&] {
            int status = 0;
            return std::filesystem::exists(socketPath) || waitpid(pid_, &status, WNOHANG) == pid_;
        },
        std::chrono::seconds(30));
    // The wait also ends when weston exits, so up alone does not prove success; the socket has to
    // be there.
    if (!up || !std::filesystem::exists(socketPath)) {
        const std::string log = Log();
        Kill(SIGKILL);
        throw std::runtime_error("weston did not come up: " + log);
    }
    if (input == Input::Keyboard) {
        // Read and write: opening never waits for the other end, and writes never find it gone.
        controlFd_ = open(control_.c_str(), O_RDWR | O_CLOEXEC);
        // The module answers once the compositor's loop runs.
        Views();
    }
}

WestonCompositor::~WestonCompositor() {
    if (controlFd_ >= 0) {
        close(controlFd_);
    }
    Kill(SIGTERM);
}

// Does nothing once pid_ is -1, so the destructor may follow a test's own Kill. It blocks until
// weston has ended, and then forgets the number, which the system may give to another process.
void WestonCompositor::Kill(int signal) {
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, signal);
    Reap(pid_);
    pid_ = -1;
}

void WestonCompositor::Send(const std::string& command) {
    const std::string line = command + "\n";
    // The module acts on a command only when its newline arrives, so a partly written line counts
    // as failure.
    if (controlFd_ < 0 ||
        write(controlFd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        throw std::runtime_error("the test seat cannot be reached");
    }
}

std::string WestonCompositor::Ask(const std::string& command) {
    // A new number for each question keeps a late answer to one that timed out from being taken
    // for the next.
    const std::string answer = work_.PathOf("answer-" + std::to_string(++asked_));
    Send(command + " " + answer);
    if (!WaitFor([&] { return std::filesystem::exists(answer) || pid_ <= 0; },
                 std::chrono::seconds(30))) {
        // An empty answer makes Capture return false and Views return an empty list.
        return "";
    }
    std::string bytes = ReadFile(answer);
    std::filesystem::remove(answer);
    return bytes;
}

// The keys 56 and 28 send "key 56 1", "key 28 1", "key 28 0", "key 56 0". Nothing is awaited here,
// but the FIFO keeps order, so a later Ask is answered after these keys were handled.
void WestonCompositor::Press(const std::vector<uint32_t>& keys) {
    for (const uint32_t key : keys) {
        Send("key " + std::to_string(key) + " 1");
    }
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        Send("key " + std::to_string(*key) + " 0");
    }
}

bool WestonCompositor::Capture(RgbImage& image) {
    return ParsePpm(Ask("shot"), image);
}

std::vector<WestonView> WestonCompositor::Views() {
    std::vector<WestonView> views;
    std::istringstream lines(Ask("views"));
    // A line "412 0 32 640 480" becomes Pid 412 at 0,32 with size 640 x 480. Reading stops at the
    // first incomplete record.
    for (WestonView view; lines >> view.Pid >> view.X >> view.Y >> view.Width >> view.Height;) {
        views.push_back(view);
    }
    return views;
}

std::string WestonCompositor::Log() const {
    return ReadFile(work_.PathOf("weston.log"));
}

} // namespace support

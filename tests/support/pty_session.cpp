// A command on a pseudo-terminal of the test's own, which the test plays the terminal of.
#include "tests/support/pty_session.h"

#include "tests/support/background_process.h"
#include "tests/support/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace support {

namespace {

// Plays the terminal for a command with two threads on the master side: Read gathers output into
// output_, and Write feeds toSend_ into the input queue. The test's calls only change those
// strings and flags under mutex_, and changed_ wakes the threads. The constructor starts the
// threads last, once the terminal and the child exist, and the destructor joins them before it
// closes the master. ended_ and status_ are kept outside the mutex, so HasEnded and ExitStatus
// belong on one thread. Tick bounds each poll, so a thread soon notices finished_.
constexpr std::chrono::milliseconds Tick(10);

} // namespace

PtySession::PtySession(const std::string& command, int columns, int rows) {
    // O_NOCTTY keeps this from becoming the test's own controlling terminal, and O_CLOEXEC keeps
    // the command from inheriting the master side.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
    }
    slavePath_ = ptsname(master_);
    // With a full input queue a blocking write could hold the writer thread for good, and the
    // destructor's join with it.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    ProcessOptions options;
    options.Argv = {FindOnPath("bash"), "-c", command};
    options.Environment = {
        {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"TERM", "xterm-256color"}};
    std::vector<std::string> environment = EnvironmentFor(options);
    std::vector<char*> argv = PointersTo(options.Argv);
    std::vector<char*> envp = PointersTo(environment);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid_ == 0) {
        // setsid must come before TIOCSCTTY, which only a session leader may use. It also makes
        // pid_ the number of the process group that the destructor kills.
        if (!DieWithParent(parent) || setsid() < 0) {
            _exit(127);
        }
        const int slave = open(slavePath_.c_str(), O_RDWR);
        if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) {
            _exit(127);
        }
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        // Set before the command starts, so its first look at the size is already right.
        ioctl(slave, TIOCSWINSZ, &size);
        for (int fd = 0; fd < 3; ++fd) {
            dup2(slave, fd);
        }
        // If the test ran with a standard descriptor closed, slave may itself be 0, 1 or 2 and
        // must then stay open.
        if (slave > 2) {
            close(slave);
        }
        // Ignored signals stay ignored across execve, and so does the blocked mask cleared below;
        // the command would otherwise inherit the test's settings.
        for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
            signal(number, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    reader_ = std::thread([this] { Read(); });
    writer_ = std::thread([this] { Write(); });
}

PtySession::~PtySession() {
    // HasEnded reaps the child, after which its number may belong to another process, so nothing
    // is killed then.
    if (!HasEnded()) {
        kill(-pid_, SIGKILL);
        // Reaches the child even if it has not yet got as far as setsid and has no group of its
        // own.
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
    reader_.join();
    writer_.join();
    close(master_);
}

void PtySession::Read() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // Has no time limit: while reading is stopped, only ResumeReading or the destructor
            // wakes this thread.
            changed_.wait(lock, [&] { return reading_ || finished_; });
            if (finished_) {
                return;
            }
        }
        pollfd in{master_, POLLIN, 0};
        if (poll(&in, 1, static_cast<int>(Tick.count())) <= 0 || (in.revents & POLLIN) == 0) {
            // Hung up (nobody has the other side open) or nothing yet.
            if (in.revents != 0) {
                // poll returns at once on a hang-up, so without this pause the loop would spin.
                std::this_thread::sleep_for(Tick);
            }
            continue;
        }
        char chunk[65536];
        const ssize_t n = read(master_, chunk, sizeof chunk);
        if (n > 0) {
            std::lock_guard lock(mutex_);
            output_.append(chunk, static_cast<size_t>(n));
        }
    }
}

void PtySession::Write() {
    for (;;) {
        std::string pending;
        {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, Tick, [&] { return !toSend_.empty() || finished_; });
            if (finished_) {
                return;
            }
            // Copied so that the write runs without the lock and Send need not wait for it.
            pending = toSend_;
        }
        if (pending.empty()) {
            continue;
        }
        // May take only part: if 4000 of 5000 bytes go in, those are erased from the front and
        // 1000 wait for the next round.
        const ssize_t n = write(master_, pending.data(), pending.size());
        if (n > 0) {
            std::lock_guard lock(mutex_);
            // StopSending may have emptied it meanwhile.
            toSend_.erase(0, std::min(toSend_.size(), static_cast<size_t>(n)));
        } else {
            // Nothing was taken, usually because the queue is full, so wait up to one Tick for
            // room.
            pollfd out{master_, POLLOUT, 0};
            poll(&out, 1, static_cast<int>(Tick.count()));
        }
    }
}

void PtySession::Send(std::string_view bytes) {
    {
        std::lock_guard lock(mutex_);
        toSend_.append(bytes);
    }
    changed_.notify_all();
}

// Bytes leave toSend_ only after a write took them, so empty means the terminal has them, not that
// the command has read them.
bool PtySession::AllSent() {
    std::lock_guard lock(mutex_);
    return toSend_.empty();
}

void PtySession::StopSending() {
    std::lock_guard lock(mutex_);
    toSend_.clear();
}

// Needs no wake-up, as the reader checks the flag on its next round; a chunk it is just reading
// may still be added.
void PtySession::StopReading() {
    std::lock_guard lock(mutex_);
    reading_ = false;
}

void PtySession::ResumeReading() {
    {
        std::lock_guard lock(mutex_);
        reading_ = true;
    }
    changed_.notify_all();
}

std::string PtySession::Output() {
    std::lock_guard lock(mutex_);
    return output_;
}

bool PtySession::HasEnded() {
    if (ended_) {
        return true;
    }
    int status = 0;
    // Returns 0 while the command runs. A child can be reaped only once, so the result is kept for
    // later calls.
    if (waitpid(pid_, &status, WNOHANG) != pid_) {
        return false;
    }
    ended_ = true;
    // A command ended by SIGKILL, signal 9, gives 137, as a shell reports it.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

int PtySession::ExitStatus() {
    return HasEnded() ? status_ : -1;
}

} // namespace support

// The headless frontend: no picture, and standard input stands in for the keyboard.
#include "platform/frontends.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

class HeadlessFrontend final : public Frontend {
public:
    // A terminal on standard input is put in non-canonical mode without echo for the whole run,
    // so one key press is a keystroke at once, as on the PC, and is not echoed into the output.
    HeadlessFrontend() {
        if (isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios raw = saved_;
            raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            restore_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        }
    }

    ~HeadlessFrontend() override {
        Restore();
    }

    void EnterGraphicsMode() override {}
    void EnterTextMode() override {}

    // A keystroke is waiting when a byte can be read, or when nothing ever can: standard input at
    // its end, hung up or not open at all. The byte is left where it is, so after the run it
    // reaches whatever reads standard input next, as the PC's keyboard buffer keeps the key.
    bool PollKeystroke() override {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 0) <= 0) {
            return false;
        }
        return (input.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    }

    DosTime TimeOfDay() override {
        return LocalTimeOfDay();
    }

    void Restore() override {
        if (restore_) {
            tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
            restore_ = false;
        }
    }

private:
    termios saved_{};
    bool restore_ = false;
};

} // namespace

std::unique_ptr<Frontend> MakeHeadlessFrontend() {
    return std::make_unique<HeadlessFrontend>();
}

} // namespace platform

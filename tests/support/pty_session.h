// A command on a pseudo-terminal of the test's own, which the test plays the terminal of.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>

namespace support {

class PtySession {
public:
    // Runs command through bash on a new pseudo-terminal of columns x rows, which is the command's
    // standard input, output and error and its controlling terminal (a session of its own, as a
    // terminal's shell has). The environment is the test's without DISPLAY, WAYLAND_DISPLAY and
    // what tells of the test's own terminal (TMUX, STY, TERM_PROGRAM, KITTY_WINDOW_ID), and with
    // TERM=xterm-256color. Everything the command writes is read at once, unless the
    // test stops reading. Throws std::runtime_error when the terminal cannot be made.
    PtySession(const std::string& command, int columns = 80, int rows = 24);
    // Ends everything still running in the session.
    ~PtySession();

    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Sends bytes as typed or pasted keys, in the order given, as fast as the terminal's input
    // queue takes them; returns at once, the bytes going out behind the test's back.
    void Send(std::string_view bytes);
    // Whether everything sent has gone into the input queue.
    bool AllSent();
    // Stops sending what is left (the rest of a paste that the other side never takes).
    void StopSending();

    // A terminal whose screen stalls (its program stopped): nothing more is read from the
    // command's output until ResumeReading, so its writes fill the queue and then wait.
    void StopReading();
    void ResumeReading();
    // Everything the command has written so far (and the test has read).
    std::string Output();

    pid_t Pid() const {
        return pid_;
    }
    // The pseudo-terminal's own side, for the settings the command left on it.
    const std::string& SlavePath() const {
        return slavePath_;
    }
    // Whether the command has ended; its exit status then (128 + the signal that ended it).
    bool HasEnded();
    int ExitStatus();

private:
    void Read();
    void Write();

    int master_ = -1;
    pid_t pid_ = -1;
    std::string slavePath_;
    bool ended_ = false;
    int status_ = -1;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    std::string toSend_;
    bool reading_ = true;
    bool finished_ = false;
    std::thread reader_;
    std::thread writer_;
};

} // namespace support

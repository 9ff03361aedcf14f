// The fatal-error stop of the whole system: a report on standard output and the exit status.
#include "app/runtime_error.h"

#include "platform/pc/call_chain.h"
#include "platform/pc/pc.h"

#include <array>
#include <cstddef>

namespace app {

namespace {

// On the console the traceback is cut short so the report stays on one screen.
constexpr size_t DeviceTracebackLines = 9;
constexpr size_t FileTracebackLines = 257;

// "Runtime error 65535 at 0x12345678", the location line, the traceback and the empty line, each
// ended by CR LF.
constexpr size_t LocationLineLength = 14;
constexpr size_t ReportCapacity = 40 + LocationLineLength * (FileTracebackLines + 1) + 2;

class Report {
public:
    void Append(const char* text) {
        while (*text != '\0') {
            Put(*text++);
        }
    }

    void AppendDecimal(uint16_t value) {
        char digits[5];
        size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value = static_cast<uint16_t>(value / 10);
        } while (value != 0);
        while (count > 0) {
            Put(digits[--count]);
        }
    }

    void AppendHex(uint32_t value) {
        constexpr char HexDigits[] = "0123456789ABCDEF";
        for (int shift = 28; shift >= 0; shift -= 4) {
            Put(HexDigits[(value >> shift) & 0xF]);
        }
    }

    void AppendLocationLine(uint32_t location) {
        Append("  0x");
        AppendHex(location);
        Append("\r\n");
    }

    void Write() const {
        platform::WriteStandardOutput(text_.data(), length_);
    }

private:
    void Put(char c) {
        if (length_ < text_.size()) {
            text_[length_++] = c;
        }
    }

    std::array<char, ReportCapacity> text_{};
    size_t length_ = 0;
};

// frame is the frame of the routine that the failing routine called, so the traceback begins
// with the failing routine's own return.
[[noreturn]] void Stop(uint16_t number, uint32_t location, const void* frame) {
    std::array<const void*, FileTracebackLines> returns{};
    const size_t limit =
        platform::StandardOutputIsDevice() ? DeviceTracebackLines : FileTracebackLines;
    const size_t count = platform::ActiveReturnAddresses(frame, returns.data(), limit);

    Report report;
    report.Append("Runtime error ");
    report.AppendDecimal(number);
    report.Append(" at 0x");
    report.AppendHex(location);
    report.Append("\r\n");
    report.AppendLocationLine(location);
    for (size_t i = 0; i < count; ++i) {
        report.AppendLocationLine(platform::CodeOffset(returns[i]));
    }
    report.Append("\r\n");
    report.Write();
    platform::ExitProcess(static_cast<uint8_t>(number % 256));
}

} // namespace

// Both stops must keep frames of their own, so that the walk can start from them.
[[gnu::noinline]] void RuntimeError(uint16_t number, uint32_t location) {
    Stop(number, location, __builtin_frame_address(0));
}

[[gnu::noinline]] void RuntimeErrorAtTest(uint16_t number, [[maybe_unused]] uint32_t testLine) {
    Stop(number, platform::CodeOffset(__builtin_return_address(0)), __builtin_frame_address(0));
}

} // namespace app

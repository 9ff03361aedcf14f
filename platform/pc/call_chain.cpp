// The chain of routines still active, for the fatal-error report's traceback.
#include "platform/pc/call_chain.h"

#include "platform/pc/pc.h"

#include <cstdint>
#include <pthread.h>

namespace platform {

namespace {

// On x86-64 a routine that keeps a frame pointer saves its caller's frame pointer at [rbp] and
// has its return address at [rbp + 8].
struct Frame {
    const Frame* Caller;
    const void* Return;
};

struct StackBounds {
    uintptr_t Low;
    uintptr_t High;
};

StackBounds ThreadStack() {
    StackBounds bounds{0, UINTPTR_MAX};
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
        return bounds;
    }
    void* low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
        bounds.Low = reinterpret_cast<uintptr_t>(low);
        bounds.High = bounds.Low + size;
    }
    pthread_attr_destroy(&attributes);
    return bounds;
}

// A frame of the chain lies wholly on the stack, aligned, above the frame that led to it.
bool IsNextFrame(const Frame* next, uintptr_t below, const StackBounds& stack) {
    const auto address = reinterpret_cast<uintptr_t>(next);
    return address > below && address % alignof(Frame) == 0 && address >= stack.Low &&
           address <= stack.High - sizeof(Frame);
}

} // namespace

size_t ActiveReturnAddresses(const void* frame, const void** returns, size_t capacity) {
    const StackBounds stack = ThreadStack();
    const auto* current = static_cast<const Frame*>(frame);
    if (capacity == 0 || !IsNextFrame(current, 0, stack)) {
        return 0;
    }
    size_t count = 0;
    const Frame* caller = current->Caller;
    while (count < capacity && IsNextFrame(caller, reinterpret_cast<uintptr_t>(current), stack)) {
        const void* back = caller->Return;
        returns[count++] = back;
        if (!IsProgramCode(back)) {
            break;
        }
        current = caller;
        caller = caller->Caller;
    }
    return count;
}

} // namespace platform

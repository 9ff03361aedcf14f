// The display's refreshes as an X server counts them, through its Present extension.
#include "platform/frontends/window/refresh_clock.h"

#include <xcb/present.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include <poll.h>

namespace platform {

namespace {

struct FreeReply {
    void operator()(void* reply) const {
        std::free(reply);
    }
};
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

} // namespace

RefreshClock::~RefreshClock() {
    Close();
}

std::string RefreshClock::Open(const std::string& display, uint32_t window) {
    Close();
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return "the display cannot be reached a second time";
    }
    const xcb_query_extension_reply_t* present =
        xcb_get_extension_data(connection, &xcb_present_id);
    if (present == nullptr || present->present == 0) {
        xcb_disconnect(connection);
        return "the X server has no Present extension";
    }
    // Version 1.0 already has NotifyMSC, all the clock asks.
    const ReplyPtr<xcb_present_query_version_reply_t> version(xcb_present_query_version_reply(
        connection, xcb_present_query_version(connection, 1, 0), nullptr));
    if (!version) {
        xcb_disconnect(connection);
        return "the X server's Present extension does not answer";
    }
    eventId_ = xcb_generate_id(connection);
    xcb_present_select_input(connection, eventId_, window, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    events_ = xcb_register_for_special_xge(connection, &xcb_present_id, eventId_, nullptr);
    connection_ = connection;
    window_ = window;
    asked_ = false;
    return {};
}

void RefreshClock::Close() {
    if (connection_ == nullptr) {
        return;
    }
    xcb_unregister_for_special_event(connection_, events_);
    xcb_disconnect(connection_);
    connection_ = nullptr;
    events_ = nullptr;
}

// NotifyMSC with a divisor of 1 and a target already past is answered at the next refresh.
void RefreshClock::AskForNextRefresh() {
    xcb_present_notify_msc(connection_, window_, ++serial_, 0, 1, 0);
    xcb_flush(connection_);
    asked_ = true;
}

bool RefreshClock::WaitForRefresh(std::chrono::milliseconds limit, uint64_t& refresh) {
    if (connection_ != nullptr && xcb_connection_has_error(connection_) != 0) {
        // A failed connection closes the clock, so that its caller waits its own way instead of
        // being answered at once for ever. (A server that is gone ends the run through SDL's
        // connection, which the window watches.)
        Close();
    }
    if (connection_ == nullptr) {
        return false;
    }
    if (!asked_) {
        AskForNextRefresh();
    }
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The notice may already be in xcb's queue, read with an earlier reply.
        while (xcb_generic_event_t* event = xcb_poll_for_special_event(connection_, events_)) {
            const auto* notice = reinterpret_cast<xcb_present_complete_notify_event_t*>(event);
            const bool ours = notice->event_type == XCB_PRESENT_EVENT_COMPLETE_NOTIFY &&
                              notice->kind == XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC &&
                              notice->serial == serial_;
            const uint64_t msc = notice->msc;
            std::free(event);
            if (ours) {
                // The next is asked for at once, so that however long the caller takes to put
                // its picture on screen, the notice of the next refresh is on its way by then.
                AskForNextRefresh();
                refresh = msc;
                return true;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || xcb_connection_has_error(connection_) != 0) {
            return false;
        }
        pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
    }
}

} // namespace platform

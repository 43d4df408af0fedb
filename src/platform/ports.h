#pragma once
// What the core needs of the desktop. The host implements these with GTK, WebKit and D-Bus;
// tests implement them with recorders.

#include <optional>
#include <string>

#include "platform/json.h"

namespace kelo {

// Broadcast events to the page ("db-updated", "peer-typing", ...). Safe to call from any
// thread; events reach the page in the order they were emitted.
class EventSink {
  public:
    virtual ~EventSink() = default;
    // `payload` is JSON text; the page receives it exactly as written.
    virtual void emit_text(const std::string& event, std::string payload) = 0;
    void emit(const std::string& event, const Json& payload) {
        emit_text(event, to_compact(payload));
    }
};

// One desktop notification; the outcome is never reported back.
class Notifier {
  public:
    virtual ~Notifier() = default;
    virtual void notify(const std::string& title, const std::string& body) = 0;
};

// Whether the main window has the input focus; none when that cannot be told.
class WindowFocus {
  public:
    virtual ~WindowFocus() = default;
    virtual std::optional<bool> main_window_focused() = 0;
};

}  // namespace kelo

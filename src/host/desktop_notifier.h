#pragma once
// Desktop notifications through org.freedesktop.Notifications on the session bus.

#include <string>

#include "host/main_thread_queue.h"
#include "platform/ports.h"

namespace kelo {

class DesktopNotifier final : public Notifier {
  public:
    DesktopNotifier(MainThreadQueue& queue, std::string app_name)
        : queue_(queue), app_name_(std::move(app_name)) {}

    // Any thread, never waits: the call is made from the main loop and its outcome, a missing
    // bus or notification daemon included, is dropped.
    void notify(const std::string& title, const std::string& body) override;

  private:
    MainThreadQueue& queue_;
    std::string app_name_;
};

}  // namespace kelo

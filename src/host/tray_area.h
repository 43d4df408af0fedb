#pragma once
// Whether the desktop has a tray area to show an icon in: a status-notifier host on the session
// bus, or on X11 a system-tray manager of the screen.

#include <functional>

namespace kelo {

// Main thread, once. Calls `present` on the main thread as soon as a tray area exists: at once
// when an X11 tray manager is there, as soon as the bus answers when a status-notifier host is
// there, or later when either appears.
void when_tray_area_exists(std::function<void()> present);

// Main thread. Asks the session bus whether a status-notifier host is there now, and calls
// `answer` with the reply on the main thread; without a session bus, or when the bus does not
// answer, the answer is no.
void ask_whether_status_notifier_host_exists(std::function<void(bool)> answer);

}  // namespace kelo

#pragma once
// The tray icon "main" with its two items, "show" and "quit". The indicator library is loaded
// at run time by name, once the desktop has a tray area; without it the program runs without a
// tray and says so with a line that names the library.

#include <gtk/gtk.h>

#include <functional>

#include "config/app_context.h"

namespace kelo {

struct TrayActions {
    std::function<void()> show;
    std::function<void()> quit;
};

// Main thread, once. Where the desktop has no tray area yet, the icon is made when one appears;
// that is no error. Nor is an image that cannot be written or an indicator library that cannot
// be loaded: the program then runs without a tray and says so on standard error. An icon that a
// status-notifier host on the bus has not received a few seconds after it was made is made again.
void create_tray(const config::WindowIcon& icon, TrayActions actions);

// What a chosen menu item does; any identifier but "show" and "quit" does nothing.
void on_tray_menu_event(const TrayActions& actions, const char* item_id);

}  // namespace kelo

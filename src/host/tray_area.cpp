#include "host/tray_area.h"

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace kelo {
namespace {

constexpr const char* STATUS_NOTIFIER_WATCHER = "org.kde.StatusNotifierWatcher";

// Lives as long as the process: the watches stay in place after the area was found, and then
// do nothing.
struct TrayAreaWaiter {
    std::function<void()> present;
    bool found = false;
    Atom tray_selection = None;
    Atom manager_message = None;
};

void found(TrayAreaWaiter& waiter) {
    if (waiter.found) return;
    waiter.found = true;
    waiter.present();
}

void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer waiter) {
    found(*static_cast<TrayAreaWaiter*>(waiter));
}

// A tray manager that starts announces itself with a MANAGER message to the root window.
GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto& waiter = *static_cast<TrayAreaWaiter*>(data);
    const auto& event = *static_cast<XEvent*>(native);
    if (event.type == ClientMessage && event.xclient.message_type == waiter.manager_message &&
        static_cast<Atom>(event.xclient.data.l[1]) == waiter.tray_selection) {
        found(waiter);
    }
    return GDK_FILTER_CONTINUE;
}

// An X11 tray manager owns the selection _NET_SYSTEM_TRAY_S<screen number>. Answers whether one
// does now, and watches for one to come.
bool watch_x11_tray_manager(TrayAreaWaiter& waiter) {
    GdkDisplay* display = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(display)) return false;
    GdkScreen* screen = gdk_display_get_default_screen(display);
    Display* native = GDK_DISPLAY_XDISPLAY(display);
    const std::string selection =
        "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
    waiter.tray_selection = XInternAtom(native, selection.c_str(), False);
    waiter.manager_message = XInternAtom(native, "MANAGER", False);
    gdk_window_add_filter(gdk_screen_get_root_window(screen), on_root_event, &waiter);
    return XGetSelectionOwner(native, waiter.tray_selection) != None;
}

void on_name_has_owner_reply(GObject* connection, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::function<void(bool)>> answer(static_cast<std::function<void(bool)>*>(data));
    // A bus that cannot answer counts as having no host, so its error is not kept.
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    (*answer)(owned);
}

}  // namespace

void when_tray_area_exists(std::function<void()> present) {
    auto* waiter = new TrayAreaWaiter{std::move(present)};
    if (watch_x11_tray_manager(*waiter)) found(*waiter);
    g_bus_watch_name(G_BUS_TYPE_SESSION, STATUS_NOTIFIER_WATCHER, G_BUS_NAME_WATCHER_FLAGS_NONE,
                     on_watcher_appeared, nullptr, waiter, nullptr);
}

void ask_whether_status_notifier_host_exists(std::function<void(bool)> answer) {
    GApplication* application = g_application_get_default();
    GDBusConnection* bus = application ? g_application_get_dbus_connection(application) : nullptr;
    if (!bus) {
        answer(false);
        return;
    }
    g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner",
                           g_variant_new("(s)", STATUS_NOTIFIER_WATCHER), G_VARIANT_TYPE("(b)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_name_has_owner_reply,
                           new std::function<void(bool)>(std::move(answer)));
}

}  // namespace kelo

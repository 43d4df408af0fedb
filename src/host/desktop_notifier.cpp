#include "host/desktop_notifier.h"

#include <gio/gio.h>

#include <vector>

namespace kelo {
namespace {

struct Notification {
    std::string app_name;
    std::string title;
    std::string body;
};

// Main thread only. The session bus is fetched once; notifications raised while it is being
// fetched wait for it, so they all go out in the order they were raised.
struct SessionBus {
    GDBusConnection* connection = nullptr;
    bool connecting = false;
    std::vector<Notification> waiting;
};

SessionBus& session_bus() {
    static SessionBus bus;
    return bus;
}

void on_notified(GObject* connection, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &error);
    // The outcome of a notification is never reported: no daemon, a refusal, all the same.
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
}

void call_notify(GDBusConnection* bus, const Notification& note) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    GVariant* parameters =
        g_variant_new("(susssasa{sv}i)", note.app_name.c_str(), 0u, "", note.title.c_str(),
                      note.body.c_str(), &actions, &hints, -1);
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify", parameters,
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                           on_notified, nullptr);
}

void on_bus(GObject*, GAsyncResult* result, gpointer) {
    SessionBus& bus = session_bus();
    bus.connecting = false;
    GError* error = nullptr;
    bus.connection = g_bus_get_finish(result, &error);
    // No session bus: the waiting notifications are not shown; a later one tries again.
    if (error) g_error_free(error);
    if (bus.connection) {
        for (const Notification& note : bus.waiting) call_notify(bus.connection, note);
    }
    bus.waiting.clear();
}

void send_notification(const std::string& app_name, const std::string& title,
                       const std::string& body) {
    SessionBus& bus = session_bus();
    if (bus.connection) return call_notify(bus.connection, {app_name, title, body});
    bus.waiting.push_back({app_name, title, body});
    if (bus.connecting) return;
    bus.connecting = true;
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr);
}

}  // namespace

void DesktopNotifier::notify(const std::string& title, const std::string& body) {
    queue_.post([app_name = app_name_, title, body] { send_notification(app_name, title, body); });
}

}  // namespace kelo

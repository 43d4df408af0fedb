#include "host/desktop_notifier.h"

#include <gio/gio.h>

#include <memory>

namespace kelo {
namespace {

struct Notification {
    std::string app_name;
    std::string title;
    std::string body;
};

void on_notified(GObject* connection, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &error);
    // The outcome of a notification is never reported: no daemon, a refusal, all the same.
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Notification> note(static_cast<Notification*>(data));
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        g_error_free(error);  // no session bus: notifications are simply not shown
        return;
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    GVariant* parameters =
        g_variant_new("(susssasa{sv}i)", note->app_name.c_str(), 0u, "", note->title.c_str(),
                      note->body.c_str(), &actions, &hints, -1);
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify", parameters,
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                           on_notified, nullptr);
    g_object_unref(bus);
}

}  // namespace

void send_notification(const std::string& app_name, const std::string& title,
                       const std::string& body) {
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new Notification{app_name, title, body});
}

void DesktopNotifier::notify(const std::string& title, const std::string& body) {
    queue_.post([app_name = app_name_, title, body] { send_notification(app_name, title, body); });
}

}  // namespace kelo

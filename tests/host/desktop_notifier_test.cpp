#include "host/desktop_notifier.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kelo {
namespace {

// Runs the default main context until `done` holds; the deadline only keeps a broken test
// from hanging, it measures nothing.
bool iterate_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A session bus of the test's own, made the process's session bus.
class PrivateBus {
  public:
    PrivateBus() {
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
        int out = -1;
        GError* error = nullptr;
        if (!g_spawn_async_with_pipes(
                nullptr, const_cast<char**>(argv), nullptr,
                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL |
                                         G_SPAWN_DO_NOT_REAP_CHILD),
                end_with_parent, nullptr, &pid_, nullptr, &out, nullptr, &error)) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return;
        }
        GIOChannel* channel = g_io_channel_unix_new(out);
        char* line = nullptr;
        g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr);
        if (!line) {
            ADD_FAILURE() << "dbus-daemon printed no address";
            g_io_channel_unref(channel);
            return;
        }
        address_ = g_strstrip(line);
        g_free(line);
        g_io_channel_unref(channel);
        g_setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), TRUE);
    }
    ~PrivateBus() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    const std::string& address() const { return address_; }

  private:
    // The daemon must not outlive a test program that crashes or is killed. It is our direct
    // child (no reaping intermediate), or the intermediate's exit would end it at once.
    static void end_with_parent(gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }

    GPid pid_ = 0;
    std::string address_;
};

struct Notified {
    std::string app_name, title, body;
};

// Stands in for the notification daemon and records every Notify call.
class NotificationRecorder {
  public:
    explicit NotificationRecorder(const std::string& address) {
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(R"(
            <node><interface name="org.freedesktop.Notifications">
              <method name="Notify">
                <arg type="s" direction="in"/><arg type="u" direction="in"/>
                <arg type="s" direction="in"/><arg type="s" direction="in"/>
                <arg type="s" direction="in"/><arg type="as" direction="in"/>
                <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
                <arg type="u" direction="out"/>
              </method>
            </interface></node>)",
                                                           nullptr);
        static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
        registration_ =
            g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        g_bus_own_name_on_connection(connection_, "org.freedesktop.Notifications",
                                     G_BUS_NAME_OWNER_FLAGS_NONE, on_acquired, nullptr, this,
                                     nullptr);
        EXPECT_TRUE(iterate_until([this] { return named_; }));
    }
    // A call still on its way must not reach a recorder that is gone.
    ~NotificationRecorder() {
        g_dbus_connection_unregister_object(connection_, registration_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }

    std::vector<Notified> calls;

  private:
    static void on_acquired(GDBusConnection*, const char*, gpointer self) {
        static_cast<NotificationRecorder*>(self)->named_ = true;
    }
    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        const char *app = nullptr, *title = nullptr, *body = nullptr;
        g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, nullptr, nullptr, &title, &body,
                      nullptr, nullptr, nullptr);
        static_cast<NotificationRecorder*>(self)->calls.push_back({app, title, body});
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    }

    GDBusConnection* connection_ = nullptr;
    guint registration_ = 0;
    bool named_ = false;
};

// One test, because GIO keeps its session bus for the whole process.
TEST(DesktopNotifier, SendsTitleAndBodyFromAnyThreadAndOutlivesAMissingDaemon) {
    PrivateBus bus;
    MainThreadQueue queue;
    DesktopNotifier notifier(queue, "Kelo");
    // Nobody owns the name yet: whether this call fails or lands once the recorder has the name
    // depends on timing; either way it must not stop the later ones.
    notifier.notify("lost", "nobody listens");
    bool drained = false;
    queue.post([&] { drained = true; });
    ASSERT_TRUE(iterate_until([&] { return drained; }));

    NotificationRecorder recorder(bus.address());
    std::thread worker([&] {
        notifier.notify("张三", "你好 <b>there</b>");
        notifier.notify("Group", "second");
    });
    worker.join();
    const auto titled = [&](const std::string& title) {
        return std::find_if(recorder.calls.begin(), recorder.calls.end(),
                            [&](const Notified& call) { return call.title == title; });
    };
    ASSERT_TRUE(iterate_until([&] { return titled("Group") != recorder.calls.end(); }));
    const auto first = titled("张三");
    ASSERT_NE(first, recorder.calls.end());
    EXPECT_LT(first, titled("Group"));  // in the order they were sent
    EXPECT_EQ(first->app_name, "Kelo");
    EXPECT_EQ(first->body, "你好 <b>there</b>");
}

}  // namespace
}  // namespace kelo

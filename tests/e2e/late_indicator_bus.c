// Preloaded into the program by the tray test: makes the indicator library's own session-bus
// lookup finish only after its watch for the tray host has answered, the order in which a busy
// machine now and then runs them. The first lookup the library starts is held until the library
// acts on the host's appearance (its one call of g_dbus_proxy_new); later ones pass untouched.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <gio/gio.h>
#include <string.h>

typedef void (*BusGet)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);
typedef void (*ProxyNew)(GDBusConnection*, GDBusProxyFlags, GDBusInterfaceInfo*, const gchar*,
                         const gchar*, const gchar*, GCancellable*, GAsyncReadyCallback, gpointer);

static gboolean held_one = FALSE;
static gboolean release_wanted = FALSE;
static GAsyncReadyCallback held_callback = NULL;
static gpointer held_data = NULL;
static GObject* held_source = NULL;
static GAsyncResult* held_result = NULL;

static gboolean called_from_indicator_library(void* address) {
    Dl_info info;
    return dladdr(address, &info) && info.dli_fname && strstr(info.dli_fname, "appindicator");
}

static void release_held_lookup(void) {
    held_callback(held_source, held_result, held_data);
    g_object_unref(held_result);
    held_result = NULL;
}

static void hold_lookup(GObject* source, GAsyncResult* result, gpointer unused) {
    (void)unused;
    held_source = source;
    held_result = g_object_ref(result);
    if (release_wanted) release_held_lookup();
}

void g_bus_get(GBusType type, GCancellable* cancellable, GAsyncReadyCallback callback,
               gpointer data) {
    BusGet real = (BusGet)dlsym(RTLD_NEXT, "g_bus_get");
    if (held_one || !called_from_indicator_library(__builtin_return_address(0))) {
        real(type, cancellable, callback, data);
        return;
    }
    held_one = TRUE;
    held_callback = callback;
    held_data = data;
    real(type, cancellable, hold_lookup, NULL);
}

void g_dbus_proxy_new(GDBusConnection* connection, GDBusProxyFlags flags,
                      GDBusInterfaceInfo* info, const gchar* name, const gchar* path,
                      const gchar* interface, GCancellable* cancellable,
                      GAsyncReadyCallback callback, gpointer data) {
    ProxyNew real = (ProxyNew)dlsym(RTLD_NEXT, "g_dbus_proxy_new");
    real(connection, flags, info, name, path, interface, cancellable, callback, data);
    if (!called_from_indicator_library(__builtin_return_address(0)) || release_wanted) return;
    // The held lookup may still be running on GLib's worker thread; then it is released as soon
    // as it comes back.
    release_wanted = TRUE;
    if (held_result) release_held_lookup();
}

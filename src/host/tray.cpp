#include "host/tray.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "config/hosting_config.h"
#include "host/tray_area.h"
#include "platform/result.h"

namespace kelo {
namespace {

// The few entry points of the indicator library, resolved by name.
struct IndicatorLibrary {
    using New = void* (*)(const char* id, const char* icon_name, int category,
                          const char* icon_theme_path);
    using SetStatus = void (*)(void* indicator, int status);
    using SetMenu = void (*)(void* indicator, GtkMenu* menu);
    New create = nullptr;
    SetStatus set_status = nullptr;
    SetMenu set_menu = nullptr;
};

constexpr int CATEGORY_APPLICATION_STATUS = 0;
constexpr int STATUS_ACTIVE = 1;
constexpr const char* ICON_NAME = "kelo-tray";

Result<IndicatorLibrary> load_indicator_library() {
    void* handle = nullptr;
    for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
        handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle) break;
    }
    if (!handle) return fail("cannot load libayatana-appindicator3: " + std::string(dlerror()));
    IndicatorLibrary library;
    library.create =
        reinterpret_cast<IndicatorLibrary::New>(dlsym(handle, "app_indicator_new_with_path"));
    library.set_status =
        reinterpret_cast<IndicatorLibrary::SetStatus>(dlsym(handle, "app_indicator_set_status"));
    library.set_menu =
        reinterpret_cast<IndicatorLibrary::SetMenu>(dlsym(handle, "app_indicator_set_menu"));
    if (!library.create || !library.set_status || !library.set_menu) {
        return fail("the indicator library lacks app_indicator_new_with_path");
    }
    return library;
}

// The indicator takes its image from a file: the window icon, written as a PNG to a folder of
// the user's runtime directory that the next start overwrites.
Result<std::string> write_icon(const config::WindowIcon& icon) {
    const auto folder = std::filesystem::path(g_get_user_runtime_dir()) / config::IDENTIFIER;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail("cannot create the tray icon folder: " + error.message());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, config::ICON_SIZE,
                                 config::ICON_SIZE, config::ICON_SIZE * 4, nullptr, nullptr);
    const std::string file = (folder / (std::string(ICON_NAME) + ".png")).string();
    GError* save_error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &save_error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string text = "cannot write the tray icon: " + std::string(save_error->message);
        g_error_free(save_error);
        return fail(text);
    }
    return folder.string();
}

struct MenuItem {
    const char* id;
    const char* text;
};
constexpr MenuItem MENU_ITEMS[] = {{"show", "显示 kelo"}, {"quit", "退出"}};

// Lives as long as the process, with the library, the menus' actions and the icon of the moment.
struct Tray {
    IndicatorLibrary library;
    std::string icon_folder;
    TrayActions actions;
    void* indicator = nullptr;
    int attempts = 0;
};

// When the tray host is already on the bus, the indicator library can hear of it before its own
// bus connection is ready (both come from lookups it starts at once). It then never registers
// its icon with the host and never tries again; all it leaves is a GLib-GIO critical about
// g_dbus_proxy_new. So some seconds after making the icon, long after the few round trips on the
// session bus it takes when all is well, the program looks whether the library has found the
// host, and makes the icon anew if the host is there and the library has not.
constexpr guint CONNECTED_CHECK_SECONDS = 3;
constexpr int ATTEMPTS_AT_MOST = 3;

void on_item_activated(GtkMenuItem* item, gpointer actions) {
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "kelo-item-id"));
    on_tray_menu_event(*static_cast<const TrayActions*>(actions), id);
}

// The indicator takes ownership of the menu and destroys it with itself.
GtkWidget* make_menu(TrayActions& actions) {
    GtkWidget* menu = gtk_menu_new();
    for (const MenuItem& entry : MENU_ITEMS) {
        GtkWidget* item = gtk_menu_item_new_with_label(entry.text);
        g_object_set_data(G_OBJECT(item), "kelo-item-id", const_cast<char*>(entry.id));
        g_signal_connect(item, "activate", G_CALLBACK(on_item_activated), &actions);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    return menu;
}

gboolean check_connected(gpointer data);

void show_indicator(Tray& tray) {
    GtkWidget* menu = make_menu(tray.actions);
    tray.indicator = tray.library.create("main", ICON_NAME, CATEGORY_APPLICATION_STATUS,
                                         tray.icon_folder.c_str());
    if (!tray.indicator) {
        gtk_widget_destroy(menu);
        std::fputs("[kelo] cannot create the tray icon\n", stderr);
        return;
    }
    tray.library.set_menu(tray.indicator, GTK_MENU(menu));
    tray.library.set_status(tray.indicator, STATUS_ACTIVE);
    ++tray.attempts;
    g_timeout_add_seconds(CONNECTED_CHECK_SECONDS, check_connected, &tray);
}

bool is_connected(const Tray& tray) {
    gboolean connected = FALSE;
    g_object_get(tray.indicator, "connected", &connected, nullptr);
    return connected;
}

void make_indicator_again(Tray& tray) {
    if (tray.attempts == ATTEMPTS_AT_MOST) {
        std::fputs("[kelo] the tray host has not received the tray icon\n", stderr);
        return;
    }
    std::fputs("[kelo] the tray host has not received the tray icon; making it again\n", stderr);
    // The stranded indicator keeps a reference to itself that the library never drops, so only
    // disposing of it takes its objects off the bus and frees their paths for the new one.
    g_object_run_dispose(G_OBJECT(tray.indicator));
    g_object_unref(tray.indicator);
    show_indicator(tray);
}

gboolean check_connected(gpointer data) {
    auto& tray = *static_cast<Tray*>(data);
    if (is_connected(tray)) return G_SOURCE_REMOVE;
    // Without a host on the bus the library is waiting for one, or showing the icon in an X11
    // tray area, as it should.
    ask_whether_status_notifier_host_exists([&tray](bool host_exists) {
        if (host_exists && !is_connected(tray)) make_indicator_again(tray);
    });
    return G_SOURCE_REMOVE;
}

void say_running_without_tray(const Error& why) {
    std::fprintf(stderr, "[kelo] running without a tray icon: %s\n", why.text.c_str());
}

}  // namespace

void on_tray_menu_event(const TrayActions& actions, const char* item_id) {
    const std::string_view id(item_id ? item_id : "");
    if (id == "show") actions.show();
    if (id == "quit") actions.quit();
}

void create_tray(const config::WindowIcon& icon, TrayActions actions) {
    auto icon_folder = write_icon(icon);
    if (!icon_folder) {
        // The indicator takes its image only from a file. Without one the tray would show an
        // empty spot, so the program runs on without a tray rather than not at all.
        say_running_without_tray(icon_folder.error());
        return;
    }
    // Where the desktop has no tray area, the indicator builds a stand-in status icon for one
    // all the same: a hidden window with its image and the icon theme, a few MiB that nobody
    // sees. So the icon, and the library it comes from (with the four it loads), are made once
    // there is an area to show it in, at start on a desktop that has one.
    when_tray_area_exists([folder = std::move(*icon_folder), actions = std::move(actions)] {
        auto library = load_indicator_library();
        if (!library) {
            say_running_without_tray(library.error());
            return;
        }
        show_indicator(*new Tray{*library, folder, actions});
    });
}

}  // namespace kelo

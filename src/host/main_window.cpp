/*
 * Builds the GTK window around a single web view and wires WebKit's signals to the rules for
 * navigation, new windows, permissions and dialogs. The constructor connects the handlers before
 * load_page is called, so even the first load passes through the navigation policy. Window state
 * is mirrored in two atomics, exists_ and focused_, which the main thread's signal handlers keep
 * current and main_window_focused reads without touching GTK. Once the window is destroyed,
 * present does nothing and the focus query gives no value.
 */
#include "host/main_window.h"

#include <string>

#include "host/bench_marks.h"
#include "host/core/navigation_policy.h"
#include "host/first_screen_watch.h"
#include "host/link_opener.h"
#include "host/script_dialogs.h"

namespace kelo {
namespace {

// Returning TRUE tells WebKit that the decision was made here, FALSE leaves it to WebKit's
// default. An OpenOutside verdict launches the system handler and is then ignored in the view, so
// the page stays where it is.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    // Response decisions are not navigation decisions, so the cast below would not hold for them.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    const auto& permissions = *static_cast<const config::PagePermissions*>(data);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri =
        webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A new-window request counts as followed by the user whatever its navigation type; for the
    // view itself only a clicked link does.
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    const bool followed_by_user = new_window || webkit_navigation_action_get_navigation_type(
                                                    action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    const Navigation verdict = decide_navigation(uri, followed_by_user, permissions);
    // The page never gets a second window: a new-window request is at most an outside link.
    if (verdict == Navigation::Serve && !new_window) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (verdict == Navigation::OpenOutside) open_outside(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// window.open reaches "create" only when the policy let it through, which it never does for a
// second window; refusing here keeps that true whatever WebKit decides to ask first.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

// A grant needs both an application page in the view and the matching configured permission. A
// geolocation request with media_and_location off makes `device` true but `granted` false. A
// request of another kind, such as notifications, sets neither `device` nor `clipboard` and is
// denied too.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
    const auto& permissions = *static_cast<const config::PagePermissions*>(data);
    // The address is null while nothing has been loaded; that counts as not being the
    // application's own page.
    const char* uri = webkit_web_view_get_uri(view);
    const bool own_page = uri && is_app_page(uri);
    const bool device = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) ||
                        WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request) ||
                        WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request);
    const bool clipboard = WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request);
    const bool granted = own_page && ((device && permissions.media_and_location) ||
                                      (clipboard && permissions.clipboard));
    if (granted) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

// FALSE lets the event go on to its other handlers; this one only takes the time.
gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
    bench_mark("window mapped");
    return FALSE;
}

void on_first_screen(WebKitUserContentManager*, JSCValue*, gpointer) {
    bench_mark("first screen drawn");
}

// Destroying the window also runs on_destroyed, so both state flags are cleared on this path as
// well.
void on_automation_close(WebKitWebView*, gpointer window) {
    gtk_widget_destroy(GTK_WIDGET(window));
}

// Returns a reference that the caller must drop. Media streams are enabled here so that the page
// can ask for them at all; the answer is still up to on_permission_request.
WebKitSettings* page_settings() {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    return settings;
}

}  // namespace

MainWindow::MainWindow(GtkApplication* application, WebKitWebContext* web_context,
                       const config::AppContext& context, bool automation)
    : context_(context) {
    const config::WindowConfig& window = context.config.window;
    window_ = gtk_application_window_new(application);
    const std::string title(window.title);
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), window.width, window.height);
    gtk_widget_set_size_request(window_, window.min_width, window.min_height);
    // The pixbuf borrows the pixels without copying them, so the context's icon must outlive its
    // use by the window. Rows are packed RGBA: an icon 32 pixels wide would have a row stride of
    // 128 bytes.
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(context.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               config::ICON_SIZE, config::ICON_SIZE,
                                               config::ICON_SIZE * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);

    WebKitSettings* settings = page_settings();
    // The web context and the automation flag can only be given at construction, hence
    // g_object_new with properties.
    view_ =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings",
                                     settings, "is-controlled-by-automation", automation, nullptr));
    g_object_unref(settings);
    // Signal data is a plain gpointer, so const is cast away for the trip; both handlers restore
    // it and only read. The context must outlive the view.
    auto* permissions = const_cast<config::PagePermissions*>(&context.permissions);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), permissions);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), permissions);
    // A WebDriver session ends by closing its window; the program ends with it.
    if (automation) g_signal_connect(view_, "close", G_CALLBACK(on_automation_close), window_);
    // Under WebDriver the session answers the page's dialogs itself.
    if (!automation) install_script_dialogs(view_);
    if (bench_marks_wanted()) {
        watch_first_screen(webkit_web_view_get_user_content_manager(view_),
                           G_CALLBACK(on_first_screen));
    }

    // The window takes over the view's floating reference, so view_ is a borrowed pointer that
    // depends on the window keeping the view.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // These handlers hold a raw `this`, so the object must stay at its address for as long as the
    // window can emit signals.
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active_changed), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroyed), this);
    g_signal_connect(window_, "map-event", G_CALLBACK(on_mapped), nullptr);
    exists_ = true;
}

void MainWindow::show() {
    gtk_widget_show_all(window_);
}

void MainWindow::load_page() {
    const std::string uri =
        std::string(config::APP_ORIGIN) + "/" + std::string(context_.config.window.page);
    webkit_web_view_load_uri(view_, uri.c_str());
}

// The check comes first because window_ still holds the old address after the window has been
// destroyed.
void MainWindow::present() {
    if (!exists_) return;
    gtk_widget_show(window_);
    gtk_window_present(GTK_WINDOW(window_));
}

std::optional<bool> MainWindow::main_window_focused() {
    if (!exists_) return std::nullopt;
    return focused_.load();
}

void MainWindow::on_active_changed(GObject* window, GParamSpec*, gpointer self) {
    static_cast<MainWindow*>(self)->focused_ = gtk_window_is_active(GTK_WINDOW(window));
}

void MainWindow::on_destroyed(GtkWidget*, gpointer self) {
    auto& main = *static_cast<MainWindow*>(self);
    main.exists_ = false;
    main.focused_ = false;
}

}  // namespace kelo

#pragma once
// The one window "main" with its web view: creation, the view's settings, where it may
// navigate, which permissions it grants, and its look-up and focus from any thread.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <optional>

#include "config/app_context.h"
#include "platform/ports.h"

namespace kelo {

class MainWindow final : public WindowFocus {
  public:
    // Main thread. `automation` creates the view under the control of a WebDriver session.
    MainWindow(GtkApplication* application, WebKitWebContext* web_context,
               const config::AppContext& context, bool automation);

    WebKitWebView* view() const { return view_; }
    void load_page();
    // Maps the window; until then it and its view exist unseen.
    void show();
    // Shows the window and gives it the keyboard focus (the tray's "show").
    void present();

    // Any thread: none once the window is gone. The focus is mirrored from the main thread's
    // signals, so the question never waits for the main loop.
    std::optional<bool> main_window_focused() override;

  private:
    static void on_active_changed(GObject* window, GParamSpec*, gpointer self);
    static void on_destroyed(GtkWidget*, gpointer self);

    const config::AppContext& context_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::atomic<bool> exists_{false};
    std::atomic<bool> focused_{false};
};

}  // namespace kelo

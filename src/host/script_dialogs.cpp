/*
 * Shows the page's alert, confirm, prompt and before-unload dialogs as modal GTK dialogs with
 * Chinese or English buttons. The page sends its language as a script message, on_language stores
 * it on the view, and on_script_dialog reads it whenever a dialog opens, so a new message affects
 * the next dialog. Until a language has been stored, the system's decides.
 */
#include "host/script_dialogs.h"

#include <gtk/gtk.h>

#include <string>

namespace kelo {
namespace {

constexpr const char* TITLE = "kelo";
constexpr const char* LANGUAGE_CHANNEL = "keloLanguage";
constexpr const char* LANGUAGE_KEY = "kelo-page-language";

// Looks at the first two characters only, so "zh", "zh-CN" and "zh_TW.UTF-8" all match; shorter
// text simply compares unequal.
bool is_chinese(std::string_view language) {
    return language.substr(0, 2) == "zh";
}

// GLib lists the languages by preference and only the first counts: Chinese as a second choice
// gives false.
bool system_is_chinese() {
    const char* const* names = g_get_language_names();
    return names && names[0] && is_chinese(names[0]);
}

std::string page_language(WebKitWebView* view) {
    const auto* language =
        static_cast<const char*>(g_object_get_data(G_OBJECT(view), LANGUAGE_KEY));
    return language ? language : "";
}

void on_language(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(message)) return;
    // The view owns the copied string and frees it with g_free when a later message replaces it or
    // the view goes away.
    g_object_set_data_full(G_OBJECT(view), LANGUAGE_KEY, jsc_value_to_string(message), g_free);
}

// Runs the dialog in its own loop until answered; the page waits for the answer meanwhile, as
// it does for any alert.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    const DialogButtons labels = dialog_buttons(page_language(view));
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // For a view outside any window the topmost widget is not a window, and the dialog then has no
    // parent.
    GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    // The page's message is passed as an argument to "%s", so a percent sign in it is shown
    // literally.
    GtkWidget* box = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(box), TITLE);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT) {
        gtk_dialog_add_button(GTK_DIALOG(box), labels.cancel, GTK_RESPONSE_CANCEL);
    }
    gtk_dialog_add_button(GTK_DIALOG(box), labels.accept, GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);

    GtkWidget* entry = nullptr;
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(dialog));
        // Enter in the field triggers the default response, the same as pressing the accept
        // button.
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(box))), entry);
        // Running the dialog does not show children added to its content area, so the entry needs
        // its own call.
        gtk_widget_show(entry);
    }

    // Closing the dialog by other means, such as Escape, gives a different response and counts as
    // cancelled.
    const bool accepted = gtk_dialog_run(GTK_DIALOG(box)) == GTK_RESPONSE_OK;
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM ||
        type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(dialog, accepted);
    } else if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        // A cancelled prompt answers null to the page.
        webkit_script_dialog_prompt_set_text(
            dialog, accepted ? gtk_entry_get_text(GTK_ENTRY(entry)) : nullptr);
    }
    // Destroyed only after the answer is set, because the prompt's text belongs to the entry
    // inside the dialog.
    gtk_widget_destroy(box);
    return TRUE;
}

}  // namespace

// A known page language outranks the system's: "en" gives English buttons even on a Chinese
// system.
DialogButtons dialog_buttons(std::string_view page_language) {
    const bool chinese = page_language.empty() ? system_is_chinese() : is_chinese(page_language);
    return chinese ? DialogButtons{"确定", "取消"} : DialogButtons{"OK", "Cancel"};
}

void install_script_dialogs(WebKitWebView* view) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    const std::string signal = std::string("script-message-received::") + LANGUAGE_CHANNEL;
    // Connected before the channel is registered, so that no message can arrive without a handler.
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_language), view);
    webkit_user_content_manager_register_script_message_handler(manager, LANGUAGE_CHANNEL);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

}  // namespace kelo

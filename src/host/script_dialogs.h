#pragma once
// The page's alert, confirm and prompt as the program's own modal dialogs, titled with the
// program's name and labelled in the page's language, instead of the web view's stock dialogs
// that name the page's address.

#include <webkit2/webkit2.h>

#include <string_view>

namespace kelo {

struct DialogButtons {
    const char* accept;
    const char* cancel;
};

// The labels for a page language such as "zh-CN" or "en-US"; an empty or unknown one follows
// the system's language, as the page's own default does.
DialogButtons dialog_buttons(std::string_view page_language);

// Main thread, once, right after the view is created. The page reports its language through
// window.webkit.messageHandlers.keloLanguage whenever it changes.
void install_script_dialogs(WebKitWebView* view);

}  // namespace kelo

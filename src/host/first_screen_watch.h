#pragma once
// Start-up benchmarks time the first screen being drawn: with marks wanted, a script in a world
// of its own watches the document and reports once the page shows more than the boot placeholder
// (a page without a #root element: once its body holds an element), after the frame that shows
// it. Header-only, so the benchmark's bare WebKitGTK floor watches its pages the same way.

#include <webkit2/webkit2.h>

namespace kelo {

inline constexpr const char* FIRST_SCREEN_WORLD = "kelo-bench";
inline constexpr const char* FIRST_SCREEN_CHANNEL = "firstScreen";

inline constexpr const char* FIRST_SCREEN_WATCH = R"js((() => {
  const shown = () => {
    const root = document.getElementById('root');
    if (!root) return Boolean(document.body && document.body.firstElementChild);
    const first = root.firstElementChild;
    return first !== null && !first.classList.contains('placeholder');
  };
  // A task queued from an animation frame callback runs once that frame has been drawn.
  const report = () => requestAnimationFrame(() => setTimeout(() => {
    window.webkit.messageHandlers.firstScreen.postMessage('drawn');
  }));
  const observer = new MutationObserver(() => {
    if (!shown()) return;
    observer.disconnect();
    report();
  });
  observer.observe(document, { childList: true, subtree: true });
})();)js";

// Calls `drawn` (a "script-message-received" handler) when the first screen is drawn.
inline void watch_first_screen(WebKitUserContentManager* manager, GCallback drawn) {
    WebKitUserScript* watch = webkit_user_script_new_for_world(
        FIRST_SCREEN_WATCH, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, FIRST_SCREEN_WORLD, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, watch);
    webkit_user_script_unref(watch);
    g_signal_connect(manager, "script-message-received::firstScreen", drawn, nullptr);
    webkit_user_content_manager_register_script_message_handler_in_world(
        manager, FIRST_SCREEN_CHANNEL, FIRST_SCREEN_WORLD);
}

}  // namespace kelo

#pragma once
// The command bridge between the page and the dispatcher: one script-message channel with a
// reply for calls, and the event sink that delivers broadcast events to the page.

#include <webkit2/webkit2.h>

#include <string>

#include "app/app.h"
#include "host/main_thread_queue.h"
#include "platform/ports.h"

namespace kelo {

class Bridge final : public EventSink {
  public:
    explicit Bridge(MainThreadQueue& queue) : queue_(queue) {}

    // Injects window.keloHost into the main frame of `view` and opens the message channel.
    void install(WebKitWebView* view);
    // From now on calls reach the dispatcher with `app`; the page is loaded only afterwards.
    void serve(App& app) { app_ = &app; }

    // Any thread: queued onto the main loop behind everything queued before.
    void emit(const std::string& event, const Json& payload) override;

  private:
    static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self);
    void handle(JSCValue* message, WebKitScriptMessageReply* reply);
    void deliver(const std::string& event, const std::string& payload_text);

    MainThreadQueue& queue_;
    WebKitWebView* view_ = nullptr;
    App* app_ = nullptr;
};

}  // namespace kelo

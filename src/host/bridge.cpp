#include "host/bridge.h"

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "app/dispatcher.h"
#include "host/bench_marks.h"
#include "host/bridge_script.h"
#include "host/core/navigation_policy.h"
#include "platform/json_read.h"

namespace kelo {

// The page's promise for one call. It is answered exactly once: a second answer is dropped, and
// a call whose every Reply copy disappears unanswered is rejected, because an unanswered
// script message would resolve the page's promise with undefined.
class PendingReply : public std::enable_shared_from_this<PendingReply> {
  public:
    PendingReply(MainThreadQueue& queue, JSCContext* context, WebKitScriptMessageReply* reply)
        : queue_(queue),
          context_(JSC_CONTEXT(g_object_ref(context))),
          reply_(webkit_script_message_reply_ref(reply)) {}

    ~PendingReply() {
        if (answered_.exchange(true)) return;
        JSCContext* context = context_;
        WebKitScriptMessageReply* reply = reply_;
        queue_.post([context, reply] {
            send(context, reply, {false, R"("the command ended without an answer")"});
        });
    }

    void answer(CommandResult result) {
        if (answered_.exchange(true)) return;
        if (MainThreadQueue::on_main_thread()) {
            send(context_, reply_, result);
            return;
        }
        queue_.post([context = context_, reply = reply_, result = std::move(result)] {
            send(context, reply, result);
        });
    }

  private:
    // Main thread only. Answers travel as {ok, value} or {ok: false, error} so that an object
    // rejection keeps its shape through the channel. They travel as JSON text, which the bridge
    // script parses: a JavaScript value would be serialised once more on its way to the page,
    // and that serialisation does not keep the members in the order the command wrote them.
    static void send(JSCContext* context, WebKitScriptMessageReply* reply,
                     const CommandResult& result) {
        const std::string text = result.ok ? R"({"ok":true,"value":)" + result.json + "}"
                                           : R"({"ok":false,"error":)" + result.json + "}";
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }

    MainThreadQueue& queue_;
    JSCContext* context_;
    WebKitScriptMessageReply* reply_;
    std::atomic<bool> answered_{false};
};

namespace {

std::optional<std::string> string_property(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::optional<std::string> text;
    if (jsc_value_is_string(value)) {
        char* chars = jsc_value_to_string(value);
        text = chars;
        g_free(chars);
    }
    g_object_unref(value);
    return text;
}

}  // namespace

void Bridge::install(WebKitWebView* view) {
    view_ = view;
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    const auto add = [manager](WebKitUserScript* script) {
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    };
    add(webkit_user_script_new(PAGE_BRIDGE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    add(webkit_user_script_new_for_world(CHANNEL_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, BRIDGE_WORLD,
                                         nullptr, nullptr));
    g_signal_connect(manager, "script-message-with-reply-received::kelo", G_CALLBACK(on_message),
                     this);
    // Registered in the bridge's own world only: a child frame, or any page script, finds no
    // channel to post to.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, BRIDGE_CHANNEL,
                                                                           BRIDGE_WORLD);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer self) {
    static_cast<Bridge*>(self)->handle(message, reply);
    return TRUE;
}

void Bridge::handle(JSCValue* message, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(queue_, jsc_value_get_context(message), reply);
    // Only the application's own page may call commands; the view never leaves it, so this
    // refuses nothing in practice but holds if a navigation ever slipped through.
    const char* uri = webkit_web_view_get_uri(view_);
    if (!uri || !is_app_page(uri)) {
        pending->answer(reject(std::string("the bridge serves only the application's page")));
        return;
    }
    // What the page costs ends here; the store may still hold the call back (see dispatch).
    if (!first_call_marked_) bench_mark("first command");
    first_call_marked_ = true;
    const auto name = string_property(message, "cmd");
    if (!name) {
        pending->answer(reject(std::string("a command call needs a name")));
        return;
    }
    // args null means the bytes payload; otherwise the JSON text of the arguments object. The
    // text comes straight from page script, so its nesting is bounded before anything holds it.
    std::optional<Json> args;
    if (const auto text = string_property(message, "args")) {
        auto read = read_json(*text);
        if (!read) {
            pending->answer(
                reject("the arguments of " + *name + " cannot be read: " + read.error().text));
            return;
        }
        args = std::move(*read);
    }
    if (!app_) {
        held_.push_back({*name, std::move(args), std::move(pending)});
        return;
    }
    dispatch(*name, std::move(args), std::move(pending));
}

void Bridge::dispatch(const std::string& name, std::optional<Json> args,
                      std::shared_ptr<PendingReply> pending) {
    if (!first_dispatch_marked_) bench_mark("first command dispatched");
    first_dispatch_marked_ = true;
    const bool handled =
        dispatch_command(*app_, name, std::move(args),
                         [pending](CommandResult result) { pending->answer(std::move(result)); });
    if (!handled) pending->answer(reject(unknown_command_text(name)));
}

void Bridge::serve(App& app) {
    app_ = &app;
    for (HeldCall& call : std::exchange(held_, {})) {
        dispatch(call.name, std::move(call.args), std::move(call.pending));
    }
}

void Bridge::emit_text(const std::string& event, std::string payload) {
    queue_.post([this, event, text = std::move(payload)] { deliver(event, text); });
}

void Bridge::deliver(const std::string& event, const std::string& payload_text) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "name", "s", event.c_str());
    g_variant_dict_insert(&arguments, "payload", "s", payload_text.c_str());
    webkit_web_view_call_async_javascript_function(view_, EVENT_DELIVERY, -1,
                                                   g_variant_dict_end(&arguments), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
}

}  // namespace kelo

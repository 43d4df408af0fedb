#include "host/bridge.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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
    PendingReply(MainThreadQueue& queue, ListAnswers& lists, JSCContext* context,
                 WebKitScriptMessageReply* reply)
        : queue_(queue),
          lists_(lists),
          context_(JSC_CONTEXT(g_object_ref(context))),
          reply_(webkit_script_message_reply_ref(reply)) {}

    // The command called, and the number of its last list answer that the page holds.
    void for_command(std::string name, std::uint64_t held) {
        command_ = std::move(name);
        held_ = held;
    }
    // With benchmark marks wanted, the call's number and command name, so that the marks of its
    // answer can be told from those of other calls.
    void name_for_marks(std::string call) { marked_call_ = std::move(call); }

    ~PendingReply() {
        if (answered_.exchange(true)) return;
        queue_.post([context = context_, reply = reply_] {
            send(context, reply, R"({"ok":false,"error":"the command ended without an answer"})",
                 {});
        });
    }

    // Answers travel as {ok, value} or {ok: false, error} so that an object rejection keeps its
    // shape through the channel, and lists as their changes where the page holds the last one
    // (ListAnswers). They travel as JSON text, which the bridge script parses: a JavaScript value
    // would be serialised once more on its way to the page, and that serialisation does not keep
    // the members in the order the command wrote them.
    void answer(CommandResult result) {
        if (answered_.exchange(true)) return;
        if (!marked_call_.empty()) bench_mark("answer " + marked_call_);
        if (!result.ok) {
            deliver(R"({"ok":false,"error":)" + result.json + "}");
            return;
        }
        lists_.answer(command_, held_, std::move(result.json),
                      [this](std::string text) { deliver(std::move(text)); });
    }

  private:
    void deliver(std::string text) {
        if (MainThreadQueue::on_main_thread()) {
            send(context_, reply_, text, marked_call_);
            return;
        }
        queue_.post([context = context_, reply = reply_, text = std::move(text),
                     call = marked_call_] { send(context, reply, text, call); });
    }

    // Main thread only.
    static void send(JSCContext* context, WebKitScriptMessageReply* reply, const std::string& text,
                     const std::string& marked_call) {
        if (!marked_call.empty()) bench_mark("sending " + marked_call);
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
        if (!marked_call.empty()) bench_mark("answered " + marked_call);
    }

    MainThreadQueue& queue_;
    ListAnswers& lists_;
    JSCContext* context_;
    WebKitScriptMessageReply* reply_;
    std::atomic<bool> answered_{false};
    std::string command_;
    std::uint64_t held_ = 0;
    std::string marked_call_;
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

// The page's number of the last list answer it holds; anything but a whole number counts as
// none, so that a page that says something else is sent whole lists.
std::uint64_t held_property(JSCValue* object) {
    JSCValue* value = jsc_value_object_get_property(object, "held");
    std::uint64_t held = 0;
    if (jsc_value_is_number(value)) {
        const double number = jsc_value_to_double(value);
        if (number >= 1 && number < 9007199254740992.0 && number == std::floor(number)) {
            held = static_cast<std::uint64_t>(number);
        }
    }
    g_object_unref(value);
    return held;
}

}  // namespace

void Bridge::install(WebKitWebView* view) {
    view_ = view;
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    const auto add = [manager](WebKitUserScript* script) {
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    };
    add(webkit_user_script_new(page_bridge_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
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
    auto pending =
        std::make_shared<PendingReply>(queue_, lists_, jsc_value_get_context(message), reply);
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
    pending->for_command(*name, held_property(message));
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
    // Each call's marks (call, answer, answered) tell how long the window's thread spent on the
    // command run on the call and on sending its answer.
    if (bench_marks_wanted()) {
        const std::string call = std::to_string(++calls_marked_) + " " + name;
        pending->name_for_marks(call);
        bench_mark("call " + call);
    }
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

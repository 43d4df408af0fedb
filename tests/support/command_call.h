#pragma once
// Calls a command through the dispatcher as the page would and waits for its answer, whether
// it runs on the call or as a task on a worker thread.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "app/dispatcher.h"

namespace kelo::testing {

struct CallOutcome {
    bool handled = false;   // false: unknown command
    bool answered = false;  // false: no answer within the time-out
    CommandResult result;

    // "ok <json>" or "rejected <json>", for comparisons in tables.
    std::string summary() const {
        if (!handled) return "not handled";
        if (!answered) return "no answer";
        return (result.ok ? "ok " : "rejected ") + result.json;
    }
};

// `args` is JSON text, or nullptr for a raw-bytes payload.
inline CallOutcome call_command(App& app, std::string_view name, const char* args,
                                std::chrono::seconds timeout = std::chrono::seconds(30)) {
    std::optional<Json> decoded;
    if (args) decoded = Json::parse(args);
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto answer = promise->get_future();
    CallOutcome outcome;
    outcome.handled = dispatch_command(
        app, name, decoded, [promise](CommandResult result) { promise->set_value(result); });
    if (!outcome.handled) return outcome;
    outcome.answered = answer.wait_for(timeout) == std::future_status::ready;
    if (outcome.answered) outcome.result = answer.get();
    return outcome;
}

}  // namespace kelo::testing

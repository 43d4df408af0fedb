#pragma once
// The answer of a command: the JSON text that resolves or rejects the page's promise.

#include <string>

#include "platform/json.h"

namespace kelo {

struct CommandResult {
    bool ok = true;
    std::string json;  // compact JSON text of the value or the rejection
};

inline CommandResult answer(const Json& value) { return {true, to_compact(value)}; }
inline CommandResult answer(const OrderedJson& value) { return {true, to_compact(value)}; }
inline CommandResult answer_null() { return {true, "null"}; }
inline CommandResult reject(const std::string& text) { return {false, to_compact(Json(text))}; }
inline CommandResult reject(const Json& value) { return {false, to_compact(value)}; }
inline CommandResult reject(const OrderedJson& value) { return {false, to_compact(value)}; }

}  // namespace kelo

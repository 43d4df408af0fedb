#pragma once
// JSON types. `Json` sorts object members by name (request bodies and objects built member by
// member); `OrderedJson` keeps the declared order (records with a declared shape).

#include <nlohmann/json.hpp>

namespace kelo {
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Compact text of a JSON value; invalid UTF-8 in strings is replaced, never thrown on.
template <class J>
std::string to_compact(const J& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace kelo

#pragma once
// The one failure shape of the AI commands: a code the page can branch on and a detail it can
// show. Every AI failure reaches the page as this object, never as a plain text.

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/json.h"

namespace kelo::ai {

struct AiError {
    std::string code;
    std::string detail;  // may be empty; the page then shows its generic text
};

// A value or an AiError, like Result<T> but with the AI commands' error shape.
template <class T>
class [[nodiscard]] AiResult {
  public:
    AiResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    AiResult(AiError error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& operator*() { return std::get<0>(state_); }
    const T& operator*() const { return std::get<0>(state_); }
    T* operator->() { return &std::get<0>(state_); }
    const T* operator->() const { return &std::get<0>(state_); }
    const AiError& error() const { return std::get<1>(state_); }

  private:
    std::variant<T, AiError> state_;
};

inline constexpr std::size_t AI_DETAIL_MAX_CHARS = 240;

AiError ai_error_code_only(std::string code);
AiError ai_error_with_detail(std::string code, std::string detail);

// The code of a failing HTTP status (every status but 200 fails).
std::string ai_error_code(long status);

// Keys shorter than this are not credentials anyone issues; masking them would only garble
// the detail (a key "e" turns "error" into "***rror").
inline constexpr std::size_t AI_MASKED_KEY_MIN_CHARS = 8;

// The detail made of a failure body: decoded lossily, cut to AI_DETAIL_MAX_CHARS characters.
// A provider that echoes the request's key in its refusal would put the key into an answer and
// an event, so every whole occurrence of a key of AI_MASKED_KEY_MIN_CHARS or more characters is
// masked first.
std::string ai_failure_detail(std::string_view body, std::string_view key);

// {code, detail}: a member-by-member object, so its names stand in ascending order.
Json ai_error_to_json(const AiError& error);

}  // namespace kelo::ai

#pragma once
// Errors as values: every fallible operation returns Result<T>, a value or an Error.

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelo {

struct Error {
    std::string text;                 // what the user or the log sees
    std::vector<std::string> causes;  // outermost first

    // The text followed by each cause, each preceded by ": ".
    std::string chain() const {
        std::string out = text;
        for (const auto& cause : causes) out += ": " + cause;
        return out;
    }
};

// Wraps an Error so that `return fail("...")` reads naturally in any Result<T> function.
struct Failure {
    Error error;
};
inline Failure fail(std::string text) { return Failure{Error{std::move(text), {}}}; }
inline Failure fail(Error error) { return Failure{std::move(error)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(state_); }
    Failure failure() const { return Failure{error()}; }

private:
    std::variant<T, Error> state_;
};

// Result<void>: success carries nothing.
struct Ok {};
using Status = Result<Ok>;
inline Status ok_status() { return Ok{}; }

}  // namespace kelo

#pragma once
// Reads a JSON text that arrives in pieces and hands over each element of the array under one
// member of its top-level object as soon as that element is complete, so a reply of any length
// is never held whole, neither as text nor as a tree.
//
// What the tree reader would make of the text decides: a text that is not JSON (broken off,
// garbage anywhere, an element that does not parse) fails as a whole at the end; a member that
// is missing or not an array gives no elements; of a member written twice the last one counts,
// so a second one announces itself by `on_restart` and the elements of the first are void.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json_value_scanner.h"
#include "platform/json_view.h"

namespace kelo {

class JsonListReader {
  public:
    using OnElement = std::function<void(JsonView element)>;
    using OnRestart = std::function<void()>;

    JsonListReader(std::string member, OnElement on_element, OnRestart on_restart);

    // The next piece of the text, cut anywhere. False once the text can no longer be JSON; the
    // rest need not be fed.
    bool feed(std::string_view piece);
    // At the end of the text: whether the whole of it was JSON.
    bool finish();

  private:
    enum class State {
        start,         // before the top-level value
        top_key,       // in the top-level object, before a member's name or the end
        key,           // inside a member's name
        after_key,     // before the colon
        before_value,  // before a member's value
        value,         // inside a value that is not the list
        after_value,   // after a member's value: a comma or the end of the object
        list,          // in the list, before an element, a comma or its end
        element,       // inside an element of the list
        verbatim,      // outside what is read: only the check at the end judges it
    };

    bool read_element();
    bool key_is_member() const;

    std::string member_;
    OnElement on_element_;
    OnRestart on_restart_;
    State state_ = State::start;
    std::size_t offset_ = 0;  // bytes fed before the current piece
    bool failed_ = false;
    // The text with every element of the list replaced by 0: the tree reader's check of it at
    // the end judges everything between the elements, which are judged one by one.
    std::string skeleton_;
    std::string key_;
    bool key_escaped_ = false;
    std::string element_;
    JsonReader reader_;
    // The value or element being scanned.
    std::optional<JsonValueScanner> value_;
};

}  // namespace kelo

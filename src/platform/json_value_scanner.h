#pragma once
// Finds where one JSON value ends without reading it, in text that may arrive in pieces. It
// follows only nesting, texts and escapes, so it serves text whose validity a reader judges.

#include <cstddef>
#include <string_view>

namespace kelo {

class JsonValueScanner {
  public:
    // A value whose first byte is `first`; that byte is scanned too.
    explicit JsonValueScanner(char first) : scalar_(first != '{' && first != '[' && first != '"') {}

    // Scans from `at`; true when the value ended in this piece, `at` then just past it. A number
    // or a literal ends where the next token begins, and that byte is left unscanned.
    bool scan(std::string_view piece, std::size_t& at);

  private:
    int depth_ = 0;
    bool in_text_ = false;
    bool escaped_ = false;
    bool scalar_;
};

// JSON's white space between tokens.
constexpr bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace kelo

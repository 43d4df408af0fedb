#include "platform/json_value_scanner.h"

namespace kelo {

bool JsonValueScanner::scan(std::string_view piece, std::size_t& at) {
    while (at < piece.size()) {
        const char c = piece[at];
        if (scalar_) {
            if (is_json_space(c) || c == ',' || c == ']' || c == '}') return true;
            ++at;
            continue;
        }
        ++at;
        if (in_text_) {
            if (escaped_) {
                escaped_ = false;
            } else if (c == '\\') {
                escaped_ = true;
            } else if (c == '"') {
                in_text_ = false;
                if (depth_ == 0) return true;
            }
            continue;
        }
        if (c == '"') {
            in_text_ = true;
        } else if (c == '{' || c == '[') {
            ++depth_;
        } else if ((c == '}' || c == ']') && --depth_ <= 0) {
            return true;
        }
    }
    return false;
}

}  // namespace kelo

#include "realtime/frame_kind.h"

#include "platform/json_read.h"
#include "platform/json_value_scanner.h"

namespace kelo {
namespace {

// A scanner over text already known to be one valid JSON object: it finds where a member's
// value is written, so the value can be passed on without being written anew (which would
// reorder its members, merge duplicate names and round large numbers).
class ObjectScanner {
  public:
    explicit ObjectScanner(std::string_view text) : text_(text) {}

    // The text of the last top-level member named `name` (the one the reader keeps), or none.
    std::optional<std::string_view> member(std::string_view name) {
        std::optional<std::string_view> found;
        at_ = text_.find('{') + 1;
        for (skip_space(); peek() == '"'; skip_space()) {
            const std::size_t key_start = at_;
            skip_value();
            const std::string_view key = text_.substr(key_start, at_ - key_start);
            skip_space();
            ++at_;  // ':'
            skip_space();
            const std::size_t value_start = at_;
            skip_value();
            if (key_names(key, name)) found = text_.substr(value_start, at_ - value_start);
            skip_space();
            if (peek() == ',') ++at_;
        }
        return found;
    }

  private:
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

    void skip_space() {
        while (at_ < text_.size() && is_json_space(text_[at_])) ++at_;
    }

    void skip_value() {
        // The text is whole, so a value that does not end in it ends with it.
        JsonValueScanner(peek()).scan(text_, at_);
    }

    // A key is compared as the reader decodes it, so an escaped spelling names the same member.
    static bool key_names(std::string_view quoted, std::string_view name) {
        const std::string_view plain = quoted.substr(1, quoted.size() - 2);
        if (plain.find('\\') == std::string_view::npos) return plain == name;
        const auto decoded = read_json(quoted);
        return decoded && decoded->is_string() && decoded->get_ref<const std::string&>() == name;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<FrameData> frame_data(std::string_view text, std::string_view type) {
    if (text.find(type) == std::string_view::npos) return std::nullopt;
    auto frame = read_json(text);
    if (!frame || !frame->is_object()) return std::nullopt;
    auto kind = frame->find("type");
    if (kind == frame->end() || !kind->is_string() || kind->get_ref<const std::string&>() != type) {
        return std::nullopt;
    }
    auto data = frame->find("data");
    if (data == frame->end()) return FrameData{nullptr, "null"};
    return FrameData{std::move(*data), std::string(*ObjectScanner(text).member("data"))};
}

}  // namespace kelo

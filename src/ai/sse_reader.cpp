#include "ai/sse_reader.h"

#include <algorithm>

#include "ai/white_space.h"
#include "platform/json.h"

namespace kelo::ai {
namespace {

constexpr std::string_view DONE = "[DONE]";
constexpr std::string_view DATA_PREFIX = "data:";

const std::string* text_member(const Json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

const Json* object_member(const Json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// The first non-empty text of delta.content, message.content and text of the first choice.
std::string_view text_piece(const Json& payload) {
    const Json* choices = object_member(payload, "choices");
    if (!choices || !choices->is_array() || choices->empty()) return {};
    const Json& first = (*choices)[0];
    for (const char* holder : {"delta", "message"}) {
        const Json* part = object_member(first, holder);
        const std::string* content = part ? text_member(*part, "content") : nullptr;
        if (content && !content->empty()) return *content;
    }
    const std::string* text = text_member(first, "text");
    return text ? std::string_view(*text) : std::string_view();
}

// A count written as a plain non-negative integer; anything else (a fraction, an exponent, a
// negative or too large number, a text) counts as 0.
std::uint64_t token_count(const Json& usage, const char* name) {
    // The JSON reader keeps a non-negative integer literal that fits 64 bits as unsigned.
    const Json* value = object_member(usage, name);
    return value && value->is_number_unsigned() ? value->get<std::uint64_t>() : 0;
}

}  // namespace

void SseReader::feed(std::string_view bytes) {
    buffer_ += decoder_.feed(bytes);
    scan();
}

void SseReader::scan() {
    std::size_t start = 0;
    std::size_t end = 0;
    // The text before `unsearched_` holds no line feed, so a long line that arrives in many
    // pieces is searched once, not once per piece.
    while ((end = buffer_.find('\n', std::max(start, unsearched_))) != std::string::npos) {
        const std::string line =
            trim_white_space(std::string_view(buffer_).substr(start, end - start));
        start = end + 1;
        // A bare "[DONE]" ends this scan; the lines after it wait for the next piece, which
        // scans them from the start.
        if (line == DONE) {
            buffer_.erase(0, start);
            unsearched_ = 0;
            return;
        }
        read_line(line);
    }
    buffer_.erase(0, start);
    unsearched_ = buffer_.size();
}

void SseReader::read_line(std::string_view line) {
    // Blank lines, comments and the other fields of an event carry no text.
    if (line.substr(0, DATA_PREFIX.size()) != DATA_PREFIX) return;
    const std::string payload = trim_white_space(line.substr(DATA_PREFIX.size()));
    if (payload.empty() || payload == DONE) return;
    read_payload(payload);
}

void SseReader::read_payload(std::string_view payload) {
    const Json event = Json::parse(payload, nullptr, /*allow_exceptions=*/false);
    if (event.is_discarded()) return;

    const std::string_view piece = text_piece(event);
    if (!piece.empty()) {
        text_ += piece;
        on_piece_(std::string(piece));
    }

    const Json* usage = object_member(event, "usage");
    if (!usage) return;
    const std::uint64_t prompt = token_count(*usage, "prompt_tokens");
    const std::uint64_t completion = token_count(*usage, "completion_tokens");
    const std::uint64_t total = token_count(*usage, "total_tokens");
    const AiUsage read{prompt, completion, total != 0 ? total : prompt + completion};
    // A payload whose counts are all missing or zero leaves the last totals as they were.
    if (read.total_tokens != 0) usage_ = read;
}

}  // namespace kelo::ai

#include "platform/json_list_reader.h"

namespace kelo {
namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

}  // namespace

JsonListReader::JsonListReader(std::string member, OnElement on_element, OnRestart on_restart)
    : member_(std::move(member)),
      on_element_(std::move(on_element)),
      on_restart_(std::move(on_restart)) {}

bool JsonListReader::key_is_member() const {
    if (key_.find('\\') == std::string::npos) return key_ == member_;
    // A name written with escapes is compared by what it says.
    const Json name = Json::parse("\"" + key_ + "\"", nullptr, /*allow_exceptions=*/false);
    return name.is_string() && name.get_ref<const std::string&>() == member_;
}

bool JsonListReader::read_element() {
    const auto element = reader_.read(element_);
    if (!element) return false;
    on_element_(*element);
    return true;
}

bool JsonListReader::feed(std::string_view piece) {
    if (failed_) return false;
    std::size_t at = 0;
    const auto take = [&](State next) {
        skeleton_ += piece[at++];
        state_ = next;
    };
    // Only a text that is no object, or bytes where JSON allows none, end up here: the check at
    // the end refuses what they break.
    const auto give_up_reading = [&] { state_ = State::verbatim; };

    while (at < piece.size()) {
        const char c = piece[at];
        switch (state_) {
            case State::start:
                if (offset_ + at < BYTE_ORDER_MARK.size() && c == BYTE_ORDER_MARK[offset_ + at]) {
                    take(State::start);
                } else if (is_json_space(c)) {
                    take(State::start);
                } else if (c == '{') {
                    take(State::top_key);
                } else {
                    give_up_reading();
                }
                break;
            case State::top_key:
                if (is_json_space(c)) {
                    take(State::top_key);
                } else if (c == '"') {
                    key_.clear();
                    key_escaped_ = false;
                    take(State::key);
                } else {
                    give_up_reading();
                }
                break;
            case State::key:
                if (key_escaped_) {
                    key_escaped_ = false;
                } else if (c == '\\') {
                    key_escaped_ = true;
                } else if (c == '"') {
                    take(State::after_key);
                    break;
                }
                key_ += c;
                take(State::key);
                break;
            case State::after_key:
                if (is_json_space(c)) {
                    take(State::after_key);
                } else if (c == ':') {
                    take(State::before_value);
                } else {
                    give_up_reading();
                }
                break;
            case State::before_value:
                if (is_json_space(c)) {
                    take(State::before_value);
                    break;
                }
                if (key_is_member()) {
                    on_restart_();
                    if (c == '[') {
                        take(State::list);
                        break;
                    }
                }
                value_.emplace(c);
                state_ = State::value;
                break;
            case State::value: {
                const std::size_t start = at;
                const bool ended = value_->scan(piece, at);
                skeleton_.append(piece.substr(start, at - start));
                if (ended) state_ = State::after_value;
                break;
            }
            case State::after_value:
                if (is_json_space(c)) {
                    take(State::after_value);
                } else if (c == ',') {
                    take(State::top_key);
                } else {
                    // The object's end, or something that breaks it: either way nothing more
                    // is read.
                    give_up_reading();
                }
                break;
            case State::list:
                if (is_json_space(c) || c == ',') {
                    take(State::list);
                } else if (c == ']') {
                    take(State::after_value);
                } else {
                    skeleton_ += '0';
                    element_.clear();
                    value_.emplace(c);
                    state_ = State::element;
                }
                break;
            case State::element: {
                const std::size_t start = at;
                const bool ended = value_->scan(piece, at);
                element_.append(piece.substr(start, at - start));
                if (ended) {
                    if (!read_element()) {
                        failed_ = true;
                        return false;
                    }
                    state_ = State::list;
                }
                break;
            }
            case State::verbatim:
                skeleton_.append(piece.substr(at));
                at = piece.size();
                break;
        }
    }
    offset_ += piece.size();
    return true;
}

bool JsonListReader::finish() {
    return !failed_ && Json::accept(skeleton_);
}

}  // namespace kelo

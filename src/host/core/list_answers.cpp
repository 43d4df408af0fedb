#include "host/core/list_answers.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace kelo {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::string whole_answer(std::uint64_t number, std::string_view json) {
    std::string text = R"({"ok":true,"n":)" + std::to_string(number) + R"(,"value":)";
    text.append(json);
    text.push_back('}');
    return text;
}

// Numbers are unique among all commands, so no answer is ever taken for another's base.
std::atomic<std::uint64_t> last_number{0};

// Rows are known by a 128-bit SipHash of their text keyed afresh by every run. Row text carries
// what other people write (names, message previews), so an unkeyed hash would let someone write
// a row that passes for another; with a key nobody outside this process knows, two rows are
// taken for one another only by a chance of one in 2^128. Without a key (the library would not
// start) nothing is remembered and lists cross whole.
struct RowKeys {
    bool ready = false;
    std::array<unsigned char, crypto_shorthash_siphashx24_KEYBYTES> key{};
};

const RowKeys& row_keys() {
    static const RowKeys keys = [] {
        RowKeys made;
        made.ready = sodium_init() >= 0;
        if (made.ready) randombytes_buf(made.key.data(), made.key.size());
        return made;
    }();
    return keys;
}

ListAnswers::ElementKey key_of(std::string_view element) {
    static_assert(sizeof(ListAnswers::ElementKey) == crypto_shorthash_siphashx24_BYTES);
    std::array<unsigned char, crypto_shorthash_siphashx24_BYTES> hash;
    crypto_shorthash_siphashx24(hash.data(), reinterpret_cast<const unsigned char*>(element.data()),
                                element.size(), row_keys().key.data());
    ListAnswers::ElementKey key;
    std::memcpy(&key.first, hash.data(), sizeof key.first);
    std::memcpy(&key.second, hash.data() + sizeof key.first, sizeof key.second);
    return key;
}

struct KeyHash {
    std::size_t operator()(const ListAnswers::ElementKey& key) const { return key.first; }
};

// The parts that make `elements` of the elements of `base` the page holds, and `whole` when
// they would say more than the list itself.
std::string changes(const std::vector<ListAnswers::ElementKey>& base, std::uint64_t base_number,
                    std::uint64_t number, const std::vector<std::string_view>& elements,
                    const std::vector<ListAnswers::ElementKey>& keys, std::string_view whole) {
    std::unordered_map<ListAnswers::ElementKey, std::size_t, KeyHash> held;
    held.reserve(base.size());
    for (std::size_t i = 0; i < base.size(); ++i) held.emplace(base[i], i);

    std::string parts;
    std::optional<std::pair<std::size_t, std::size_t>> run;  // from, to
    const auto separate = [&] {
        if (!parts.empty()) parts.push_back(',');
    };
    const auto end_run = [&] {
        if (!run) return;
        separate();
        parts += "[" + std::to_string(run->first) + "," + std::to_string(run->second) + "]";
        run.reset();
    };
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const auto found = held.find(keys[i]);
        if (found == held.end()) {
            end_run();
            separate();
            parts.push_back('[');
            parts.append(elements[i]);
            parts.push_back(']');
            continue;
        }
        if (run && run->second == found->second) {
            ++run->second;
            continue;
        }
        end_run();
        run.emplace(found->second, found->second + 1);
    }
    end_run();
    if (parts.size() >= whole.size()) return whole_answer(number, whole);
    return R"({"ok":true,"n":)" + std::to_string(number) + R"(,"base":)" +
           std::to_string(base_number) + R"(,"parts":[)" + parts + "]}";
}

}  // namespace

std::optional<std::vector<std::string_view>> array_elements(std::string_view json) {
    const std::string_view array = trimmed(json);
    if (array.size() < 2 || array.front() != '[' || array.back() != ']') return std::nullopt;
    std::vector<std::string_view> elements;
    const std::string_view inside = array.substr(1, array.size() - 2);
    if (trimmed(inside).empty()) return elements;

    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    std::size_t start = 0;
    const auto take = [&](std::size_t end) {
        const std::string_view element = trimmed(inside.substr(start, end - start));
        if (element.empty()) return false;
        elements.push_back(element);
        start = end + 1;
        return true;
    };
    for (std::size_t at = 0; at < inside.size(); ++at) {
        const char c = inside[at];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (depth == 0) return std::nullopt;  // the array closed before its end
            --depth;
        } else if (c == ',' && depth == 0 && !take(at)) {
            return std::nullopt;
        }
    }
    if (depth != 0 || in_string || !take(inside.size())) return std::nullopt;
    return elements;
}

ListAnswers::Remembered& ListAnswers::remembered(std::string_view command) {
    std::lock_guard lock(mutex_);
    auto found = commands_.find(command);
    if (found == commands_.end()) {
        found = commands_.emplace(std::string(command), std::make_unique<Remembered>()).first;
    }
    return *found->second;
}

void ListAnswers::answer(std::string_view command, std::uint64_t held, std::string json,
                         const std::function<void(std::string)>& send) {
    const auto elements = array_elements(json);
    if (!elements || !row_keys().ready) {
        send(R"({"ok":true,"value":)" + json + "}");
        return;
    }
    std::vector<ElementKey> keys;
    keys.reserve(elements->size());
    for (const std::string_view element : *elements) keys.push_back(key_of(element));

    Remembered& remembered_lists = remembered(command);
    std::lock_guard lock(remembered_lists.mutex);
    auto& last = remembered_lists.last;
    const std::uint64_t number = ++last_number;
    const auto base = std::find_if(last.begin(), last.end(),
                                   [held](const Answered& a) { return a.number == held; });
    send(held != 0 && base != last.end()
             ? changes(base->elements, held, number, *elements, keys, json)
             : whole_answer(number, json));
    last.push_back({number, std::move(keys)});
    if (last.size() > LISTS_KEPT) last.pop_front();
}

}  // namespace kelo

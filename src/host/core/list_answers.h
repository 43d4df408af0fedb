#pragma once
// The page reads its lists again on every change the native side reports, and a list read
// again is mostly what the page holds already: a conversation list of ten thousand rows, one of
// which changed. ListAnswers remembers the last few lists that each command answered and writes
// the next one as its changes against the one the page says it holds, so that neither the
// window's thread nor the page's has to carry the rows the page holds across the bridge again.
// The page's bridge script keeps the same last few lists of each command and puts the answer
// together again; the page sees the whole list, as the command answered it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelo {

// The elements of a JSON array text, each as its text (without the white space around it);
// none when the text is not one array.
std::optional<std::vector<std::string_view>> array_elements(std::string_view json);

// How many lists of one command both ends keep: reads of one list made together (the page's
// shell and an opening conversation, a change and the timer's pass) are each answered with
// changes against the list the page held when it asked.
inline constexpr std::size_t LISTS_KEPT = 4;

class ListAnswers {
  public:
    // Hands `send` the text that resolves the page's call of `command` whose answer is `json`;
    // `held` is the number of the newest answer of `command` that the page holds (0: none). An
    // array gets a number N: the whole is {"ok":true,"n":N,"value":[...]}; when `held` is one
    // of the last LISTS_KEPT arrays answered for `command`, the changes against it are
    // {"ok":true,"n":N,"base":held,"parts":[...]}, each part either [from,to], the elements
    // from to to-1 of answer `held`, or [element], one element as it stands. Anything but an
    // array is {"ok":true,"value":...} and leaves what is remembered alone. Any thread; `send`
    // runs while the command's memory is held, so the answers of one command reach the page in
    // the order they were numbered, and the page holds the same last lists as this memory.
    void answer(std::string_view command, std::uint64_t held, std::string json,
                const std::function<void(std::string)>& send);

    // An element is known by a keyed 128-bit hash of its text, so that no list is kept as text;
    // the key is drawn by every run, so that nobody can write two rows that hash alike.
    using ElementKey = std::pair<std::uint64_t, std::uint64_t>;

  private:
    struct Answered {
        std::uint64_t number;
        std::vector<ElementKey> elements;
    };
    struct Remembered {
        std::mutex mutex;
        std::deque<Answered> last;  // oldest first
    };

    Remembered& remembered(std::string_view command);

    std::mutex mutex_;  // guards the map, not what it holds
    std::map<std::string, std::unique_ptr<Remembered>, std::less<>> commands_;
};

}  // namespace kelo

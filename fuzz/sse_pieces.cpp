// The chat answer's stream reader must hand on the same pieces and totals however the network
// cuts the body. The first byte of the input seeds the cut points; the rest is the body.

#include <cstdlib>
#include <string>
#include <vector>

#include "ai/sse_reader.h"
#include "fuzz_input.h"

namespace {

struct Reading {
    std::vector<std::string> pieces;
    std::string text;
    kelo::ai::AiUsage usage;
};

// What the reader yields for a body that `feed_all` hands it.
template <class FeedAll>
Reading read(FeedAll&& feed_all) {
    Reading reading;
    kelo::ai::SseReader reader([&](const std::string& piece) { reading.pieces.push_back(piece); });
    feed_all(reader);
    reading.text = reader.text();
    reading.usage = reader.usage();
    return reading;
}

bool same_usage(const kelo::ai::AiUsage& a, const kelo::ai::AiUsage& b) {
    return a.prompt_tokens == b.prompt_tokens && a.completion_tokens == b.completion_tokens &&
           a.total_tokens == b.total_tokens;
}

// True when the body may hold the end marker. The reader stops its scan at that line and reads
// the lines behind it only when more of the body arrives, so a body cut into more pieces may
// yield more after it.
bool has_end_marker(std::string_view body) {
    return body.find("[DONE]") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view body = kelo::fuzz::as_text(data + 1, size - 1);

    const Reading whole = read([&](kelo::ai::SseReader& reader) { reader.feed(body); });
    const Reading cut = read([&](kelo::ai::SseReader& reader) {
        kelo::fuzz::feed_in_pieces(body, data[0], 16, [&](std::string_view piece) {
            reader.feed(piece);
            return true;
        });
    });
    std::string joined;
    for (const auto& piece : whole.pieces) joined += piece;
    if (joined != whole.text) std::abort();

    if (has_end_marker(body)) {
        // What the whole body yields before its end marker, the cut body yields too, first.
        if (cut.pieces.size() < whole.pieces.size()) std::abort();
        for (std::size_t i = 0; i < whole.pieces.size(); ++i) {
            if (cut.pieces[i] != whole.pieces[i]) std::abort();
        }
        return 0;
    }
    if (cut.pieces != whole.pieces || cut.text != whole.text) std::abort();
    if (!same_usage(cut.usage, whole.usage)) std::abort();
    return 0;
}

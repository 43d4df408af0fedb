// Cost of reading a streamed AI answer: a long reply of 20,000 text pieces read from bodies cut
// into pieces of different sizes (one byte is the worst case a provider can send), and one
// very long event line that arrives in many pieces.

#include <benchmark/benchmark.h>

#include <string>

#include "ai/sse_reader.h"
#include "platform/json.h"

namespace kelo::ai {
namespace {

constexpr int PIECES = 20'000;

std::string long_reply_body() {
    std::string body;
    for (int i = 0; i < PIECES; ++i) {
        const std::string piece = i % 3 == 0 ? "你好 " : "word ";
        body += "data: " + to_compact(Json{{"choices", {{{"delta", {{"content", piece}}}}}}}) +
                "\r\n\r\n";
    }
    return body + "data: [DONE]\n\n";
}

void read_body(benchmark::State& state, const std::string& body) {
    const auto cut = static_cast<std::size_t>(state.range(0));
    std::size_t relayed = 0;
    for (auto _ : state) {
        SseReader reader([&](const std::string& piece) { relayed += piece.size(); });
        for (std::size_t at = 0; at < body.size(); at += cut) {
            reader.feed(std::string_view(body).substr(at, cut));
        }
        benchmark::DoNotOptimize(reader.text().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
    benchmark::DoNotOptimize(relayed);
}

void BM_LongReply(benchmark::State& state) {
    static const std::string body = long_reply_body();
    read_body(state, body);
}
BENCHMARK(BM_LongReply)->Arg(1)->Arg(64)->Arg(16384)->Unit(benchmark::kMillisecond);

// One event of 4 MiB, as a provider that sends a whole answer in one payload might.
void BM_OneLongLine(benchmark::State& state) {
    static const std::string body =
        "data: " +
        to_compact(Json{{"choices", {{{"delta", {{"content", std::string(4 << 20, 'x')}}}}}}}) +
        "\n\n";
    read_body(state, body);
}
BENCHMARK(BM_OneLongLine)->Arg(1024)->Arg(16384)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelo::ai

BENCHMARK_MAIN();

/*
 * Checks how a streamed chat body is cut into lines and turned into text pieces and token counts.
 * A helper feeds a list of body pieces to a fresh reader and gathers what the callback received
 * along with the final text and usage. The tests vary where the body is cut, which lines count,
 * and which usage payload is kept.
 */
#include "ai/sse_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "ai/provider_fixture.h"
#include "support/by_name.h"

namespace kelo::ai {
namespace {

using testing::delta_line;

struct Read {
    std::vector<std::string> pieces;
    std::string text;
    AiUsage usage;
};

// The callback writes into the local result while feed() runs, and text and usage are taken after
// the last piece. There is no closing call, so a last line without its line feed stays unread.
Read read_in_pieces(const std::vector<std::string>& body) {
    Read read;
    SseReader reader([&](const std::string& piece) { read.pieces.push_back(piece); });
    for (const auto& piece : body) reader.feed(piece);
    read.text = reader.text();
    read.usage = reader.usage();
    return read;
}

// A cut at 0 or at body.size() gives one empty piece, so the loop over all cuts also covers
// feeding an empty piece first or last.
std::vector<std::string> split_at(const std::string& body, std::size_t at) {
    return {body.substr(0, at), body.substr(at)};
}

// Every way of cutting the body in two, and one byte at a time, gives the same pieces: lines,
// CRLF pairs and the three bytes of 你 all cross a cut somewhere.
TEST(SseReader, AnyCutOfTheBodyGivesTheSamePieces) {
    // Mixes line forms on purpose: a comment and an event line to skip, CRLF and bare LF endings,
    // and "data:" both with and without the space after the colon.
    const std::string body = ": keep-alive\r\nevent: message\r\n" + delta_line("你") +
                             "data:{\"choices\":[{\"delta\":{\"content\":\" 好 \"}}]}\r\n\r\n" +
                             "data: [DONE]\n\n";
    const std::vector<std::string> expect = {"你", " 好 "};
    for (std::size_t at = 0; at <= body.size(); ++at) {
        EXPECT_EQ(read_in_pieces(split_at(body, at)).pieces, expect) << "cut at " << at;
    }
    std::vector<std::string> bytes;
    for (char c : body) bytes.emplace_back(1, c);
    const Read read = read_in_pieces(bytes);
    EXPECT_EQ(read.pieces, expect);
    // The full text is the pieces joined with their own spaces kept: "你" and " 好 " give "你 好 ".
    EXPECT_EQ(read.text, "你 好 ");
}

struct LineCase {
    const char* name;
    std::string body;
    std::vector<std::string> pieces;
};

class SseLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(SseLines, PiecesRead) {
    EXPECT_EQ(read_in_pieces({GetParam().body}).pieces, GetParam().pieces);
}

// The prefix match is case-sensitive, so "Data:" is skipped. In message_content_then_text the
// first line has an empty delta content and falls back to the message content "m"; in the second
// the content is the number 5, so "text" supplies "t".
INSTANTIATE_TEST_SUITE_P(
    Table, SseLines,
    ::testing::Values(
        LineCase{"capital_prefix_skipped",
                 "Data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n",
                 {}},
        LineCase{"data_done_skipped", "data: [DONE]\n" + delta_line("b"), {"b"}},
        LineCase{"not_json_skipped", "data: {oops\n" + delta_line("a"), {"a"}},
        LineCase{"last_line_without_feed_unread",
                 delta_line("a") + delta_line("b").substr(0, 40),
                 {"a"}},
        LineCase{
            "message_content_then_text",
            "data: {\"choices\":[{\"delta\":{\"content\":\"\"},\"message\":{\"content\":\"m\"}}]}\n"
            "data: {\"choices\":[{\"delta\":{\"content\":5},\"text\":\"t\"}]}\n",
            {"m", "t"}},
        LineCase{
            "empty_or_odd_choices_skipped",
            "data: {\"choices\":[]}\ndata: {\"choices\":{\"0\":1}}\ndata: [1,2]\ndata: \"x\"\n",
            {}},
        // A bare [DONE] line ends the scan of this piece; what follows it is only read if
        // another piece arrives.
        LineCase{
            "bare_done_holds_the_rest", delta_line("a") + "[DONE]\n" + delta_line("b"), {"a"}}),
    testing::ByName());

// The first feed stops at [DONE] with the line for "b" still buffered. The second feed resumes
// there, so "b" comes out before "c".
TEST(SseReader, LinesAfterABareDoneAreReadWhenTheNextPieceArrives) {
    const Read read =
        read_in_pieces({delta_line("a") + "[DONE]\n" + delta_line("b"), delta_line("c")});
    EXPECT_EQ(read.pieces, (std::vector<std::string>{"a", "b", "c"}));
}

struct UsageCase {
    const char* name;
    std::vector<std::string> usages;  // the "usage" member of successive payloads
    AiUsage expect;
};

class SseUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(SseUsage, LastNonZeroTotalWins) {
    std::string body;
    for (const auto& usage : GetParam().usages) {
        // The usage text is pasted in as raw JSON so that spellings such as 1.0, 2e1 or
        // 18446744073709551616 reach the reader unchanged.
        body += "data: {\"choices\":[],\"usage\":" + usage + "}\n";
    }
    const AiUsage usage = read_in_pieces({body}).usage;
    EXPECT_EQ(usage.prompt_tokens, GetParam().expect.prompt_tokens);
    EXPECT_EQ(usage.completion_tokens, GetParam().expect.completion_tokens);
    EXPECT_EQ(usage.total_tokens, GetParam().expect.total_tokens);
}

// Without a total the parts are added: 10 + 5 gives 15. A total that is given stands even if the
// parts differ, as with 1, 2 and 9. A count past the unsigned 64-bit maximum becomes 0, so the
// last row's total is 0 + 1 = 1.
INSTANTIATE_TEST_SUITE_P(
    Table, SseUsage,
    ::testing::Values(
        UsageCase{
            "total_from_parts", {R"({"prompt_tokens":10,"completion_tokens":5})"}, {10, 5, 15}},
        UsageCase{
            "later_zero_total_ignored",
            {R"({"prompt_tokens":10,"completion_tokens":5})", R"({"total_tokens":0})", "null"},
            {10, 5, 15}},
        UsageCase{"later_payload_wins",
                  {R"({"total_tokens":3})",
                   R"({"prompt_tokens":1,"completion_tokens":2,"total_tokens":9})"},
                  {1, 2, 9}},
        UsageCase{"not_plain_integers_count_zero",
                  {R"({"prompt_tokens":1.0,"completion_tokens":2e1,"total_tokens":-4})"},
                  {0, 0, 0}},
        UsageCase{"largest_count",
                  {R"({"total_tokens":18446744073709551615,"prompt_tokens":"7"})"},
                  {0, 0, 18446744073709551615ull}},
        UsageCase{"past_largest_counts_zero",
                  {R"({"prompt_tokens":18446744073709551616,"completion_tokens":1})"},
                  {0, 1, 1}}),
    testing::ByName());

}  // namespace
}  // namespace kelo::ai

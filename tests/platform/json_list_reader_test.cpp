#include "platform/json_list_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/by_name.h"

namespace kelo {
namespace {

struct Case {
    const char* name;
    std::string text;
    bool is_json;
    const char* ids;  // each element's "id" member, "x" for an element that is no object
};

// Feeds the text in the given pieces and answers the ids, or "not JSON".
std::string read(const std::vector<std::string_view>& pieces) {
    std::vector<std::string> ids;
    JsonListReader reader(
        "messages",
        [&](JsonView element) {
            if (!element.is_object()) {
                ids.push_back("x");
                return;
            }
            std::string id = "-";
            element.for_each_member([&](std::string_view key, JsonView value) {
                if (key == "id") id = std::to_string(value.signed_integer().value_or(-1));
            });
            ids.push_back(id);
        },
        [&] { ids.clear(); });
    for (std::string_view piece : pieces) {
        if (!reader.feed(piece)) break;
    }
    if (!reader.finish()) return "not JSON";
    std::string joined;
    for (const std::string& id : ids) joined += (joined.empty() ? "" : ",") + id;
    return joined;
}

class ListReading : public ::testing::TestWithParam<Case> {
  protected:
    std::string expected() const { return GetParam().is_json ? GetParam().ids : "not JSON"; }
};

TEST_P(ListReading, WholeText) {
    EXPECT_EQ(read({GetParam().text}), expected());
}

// Pieces may end anywhere: inside a name, a text, an escape, a number or a multi-byte character.
TEST_P(ListReading, CutInTwoAnywhere) {
    const std::string_view text = GetParam().text;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        EXPECT_EQ(read({text.substr(0, cut), text.substr(cut)}), expected()) << "cut at " << cut;
    }
}

TEST_P(ListReading, OneByteAtATime) {
    const std::string_view text = GetParam().text;
    std::vector<std::string_view> bytes;
    for (std::size_t at = 0; at < text.size(); ++at) bytes.push_back(text.substr(at, 1));
    EXPECT_EQ(read(bytes), expected());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ListReading,
    ::testing::Values(
        Case{"plain", R"({"messages":[{"id":1},{"id":2}]})", true, "1,2"},
        Case{"empty_list", R"({"messages":[]})", true, ""},
        Case{"other_members_and_nested_lists_of_the_same_name",
             R"({"before":{"messages":[{"id":9}]},"messages":[{"id":1}],"after":[1,{"a":"]}"}]})",
             true, "1"},
        Case{"brackets_and_escaped_quotes_in_texts",
             R"({"messages":[{"id":1,"t":"a]}\"{[\\"},{"id":2,"t":"\\\""}]})", true, "1,2"},
        Case{"white_space_everywhere", " \r\n{ \"messages\" :\t[ {\"id\":1} ,\n{\"id\":2} ] } \n",
             true, "1,2"},
        Case{"byte_order_mark", "\xEF\xBB\xBF{\"messages\":[{\"id\":1}]}", true, "1"},
        Case{"escaped_member_name", R"({"m\u0065ssages":[{"id":1}]})", true, "1"},
        Case{"repeated_member_the_last_counts",
             R"({"messages":[{"id":1}],"messages":[{"id":2},{"id":3}]})", true, "2,3"},
        Case{"repeated_member_last_no_list", R"({"messages":[{"id":1}],"messages":null})", true,
             ""},
        Case{"repeated_name_in_an_element", R"({"messages":[{"id":1,"id":2}]})", true, "2"},
        Case{"member_that_is_no_list", R"({"messages":{"id":1}})", true, ""},
        Case{"member_missing", R"({"other":[{"id":1}]})", true, ""},
        Case{"top_level_list", R"([{"id":1}])", true, ""},
        Case{"top_level_text", R"("messages")", true, ""},
        Case{"elements_of_other_types", R"({"messages":[1,"two",null,[{"id":4}],-0.5e3,{"id":3}]})",
             true, "x,x,x,x,x,3"},
        Case{"integer_beyond_64_bits",
             R"({"messages":[{"id":1,"n":123456789012345678901234567890}]})", true, "1"},
        Case{"multi_byte_characters", "{\"messages\":[{\"id\":1,\"t\":\"好😀\"}]}", true, "1"},
        Case{"broken_off_in_an_element", R"({"messages":[{"id":1},{"id")", false, ""},
        Case{"broken_off_after_the_list", R"({"messages":[{"id":1}])", false, ""},
        Case{"missing_comma", R"({"messages":[{"id":1}{"id":2}]})", false, ""},
        Case{"missing_comma_after_a_number", R"({"messages":[1 2]})", false, ""},
        Case{"trailing_comma", R"({"messages":[{"id":1},]})", false, ""},
        Case{"leading_comma", R"({"messages":[,{"id":1}]})", false, ""},
        Case{"garbage_after", R"({"messages":[]} x)", false, ""},
        Case{"bad_literal_in_an_element", R"({"messages":[{"id":tru}]})", false, ""},
        Case{"bad_literal_outside_the_list", R"({"other":[tru],"messages":[{"id":1}]})", false, ""},
        Case{"unescaped_control_character", "{\"messages\":[{\"t\":\"a\x01\"}]}", false, ""},
        Case{"invalid_utf8", "{\"messages\":[{\"t\":\"\xC0\x80\"}]}", false, ""},
        Case{"lone_surrogate", R"({"messages":[{"t":"\ud800"}]})", false, ""},
        Case{"mismatched_brackets", R"({"messages":[{"id":1]]})", false, ""},
        Case{"missing_colon", R"({"messages" [{"id":1}]})", false, ""},
        Case{"unterminated_name", R"({"mess)", false, ""}, Case{"empty_text", "", false, ""},
        Case{"html", "<html>", false, ""}),
    testing::ByName());

}  // namespace
}  // namespace kelo

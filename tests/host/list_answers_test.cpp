#include "host/core/list_answers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/json.h"

namespace kelo {
namespace {

// What the page's bridge script does with an answer: the list it stands for, put together from
// the list the page holds under the answer's base when it is made of changes.
OrderedJson page_list(const std::string& answer_text,
                      const std::deque<std::pair<std::uint64_t, OrderedJson>>& kept) {
    const OrderedJson answer = OrderedJson::parse(answer_text);
    if (!answer.contains("parts")) return answer["value"];
    const auto base = std::find_if(kept.begin(), kept.end(),
                                   [&](const auto& list) { return list.first == answer["base"]; });
    EXPECT_NE(base, kept.end()) << answer_text;
    if (base == kept.end()) return nullptr;
    OrderedJson list = OrderedJson::array();
    for (const OrderedJson& part : answer["parts"]) {
        if (part.size() == 1) {
            list.push_back(part[0]);
            continue;
        }
        for (std::size_t i = part[0]; i < part[1].get<std::size_t>(); ++i) {
            list.push_back(base->second[i]);
        }
    }
    return list;
}

// A page that keeps, per command, the last lists answered with their numbers, as the bridge
// script does, and asks with the newest number. A call is asked and answered apart, so that
// calls can be in flight together.
struct Page {
    ListAnswers answers;
    std::map<std::string, std::deque<std::pair<std::uint64_t, OrderedJson>>> lists;
    std::string last_text;

    std::uint64_t newest(const std::string& command) {
        auto& kept = lists[command];
        return kept.empty() ? 0 : kept.back().first;
    }
    std::string ask(const std::string& command, std::uint64_t held, const std::string& json) {
        std::string sent;
        answers.answer(command, held, json, [&](std::string text) { sent = std::move(text); });
        return sent;
    }
    OrderedJson receive(const std::string& command, const std::string& text) {
        last_text = text;
        auto& kept = lists[command];
        OrderedJson list = page_list(text, kept);
        const OrderedJson answer = OrderedJson::parse(text);
        if (answer.contains("n")) kept.emplace_back(answer["n"], list);
        if (kept.size() > LISTS_KEPT) kept.pop_front();
        return list;
    }
    OrderedJson call(const std::string& command, const std::string& json) {
        return receive(command, ask(command, newest(command), json));
    }
};

const std::string ROWS = R"([{"id":"a","n":1},{"id":"b","n":2},{"id":"c","n":3},{"id":"d","n":4}])";

struct Case {
    const char* name;
    const char* next;   // the list answered after ROWS
    const char* parts;  // the parts the page is sent for it; empty: the whole list
};

class ChangesOfAList : public ::testing::TestWithParam<Case> {};

TEST_P(ChangesOfAList, CarryOnlyWhatThePageLacksAndGiveTheWholeList) {
    Page page;
    page.call("local_conversations", ROWS);
    const OrderedJson list = page.call("local_conversations", GetParam().next);
    EXPECT_EQ(list, OrderedJson::parse(GetParam().next));
    const OrderedJson answer = OrderedJson::parse(page.last_text);
    if (std::string(GetParam().parts).empty()) {
        EXPECT_FALSE(answer.contains("parts")) << page.last_text;
    } else {
        EXPECT_EQ(answer["parts"], OrderedJson::parse(GetParam().parts));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ChangesOfAList,
    ::testing::Values(
        Case{"unchanged",
             R"([{"id":"a","n":1},{"id":"b","n":2},{"id":"c","n":3},{"id":"d","n":4}])", "[[0,4]]"},
        Case{"one_row_changed",
             R"([{"id":"a","n":1},{"id":"b","n":20},{"id":"c","n":3},{"id":"d","n":4}])",
             R"([[0,1],[{"id":"b","n":20}],[2,4]])"},
        Case{"a_row_moved_to_the_front",
             R"([{"id":"c","n":3},{"id":"a","n":1},{"id":"b","n":2},{"id":"d","n":4}])",
             "[[2,3],[0,2],[3,4]]"},
        Case{"a_row_added_and_one_gone",
             R"([{"id":"e","n":5},{"id":"a","n":1},{"id":"b","n":2},{"id":"d","n":4}])",
             R"([[{"id":"e","n":5}],[0,2],[3,4]])"},
        Case{"emptied", "[]", "[]"},
        // Every row new: the changes would say more than the list.
        Case{"every_row_new", R"([{"id":"x","n":9},{"id":"y","n":9}])", ""}),
    [](const auto& row) { return row.param.name; });

TEST(ListAnswers, AListThePageDoesNotHoldIsSentWhole) {
    Page page;
    page.call("local_friends", ROWS);
    const auto first = page.newest("local_friends");
    // A page loaded again holds nothing; a number never answered is no list either.
    for (std::uint64_t held : {std::uint64_t{0}, first + 1000}) {
        const OrderedJson answer = OrderedJson::parse(page.ask("local_friends", held, ROWS));
        EXPECT_EQ(answer["value"], OrderedJson::parse(ROWS)) << held;
    }
    // Nor is one answered more than LISTS_KEPT lists ago.
    for (std::size_t i = 0; i < LISTS_KEPT; ++i) page.call("local_friends", ROWS);
    EXPECT_FALSE(OrderedJson::parse(page.ask("local_friends", first, ROWS)).contains("parts"));
}

// The page's shell and an opening conversation ask for the list together, before either
// answer arrives: both come as changes against the list the page held when it asked.
TEST(ListAnswers, ReadsInFlightTogetherAreEachSentAsChanges) {
    Page page;
    page.call("local_conversations", ROWS);
    const auto held = page.newest("local_conversations");
    const std::string changed =
        R"([{"id":"a","n":1},{"id":"b","n":20},{"id":"c","n":3},{"id":"d","n":4}])";
    const std::string first = page.ask("local_conversations", held, changed);
    const std::string second = page.ask("local_conversations", held, changed);
    for (const std::string& text : {first, second}) {
        EXPECT_EQ(OrderedJson::parse(text)["base"], held) << text;
        EXPECT_EQ(page.receive("local_conversations", text), OrderedJson::parse(changed));
    }
}

TEST(ListAnswers, EachCommandHasItsOwnListAndNumbersAreNeverShared) {
    Page page;
    page.call("local_friends", ROWS);
    const auto friends = page.newest("local_friends");
    page.call("local_messages", R"([{"id":"m"}])");
    EXPECT_NE(page.newest("local_messages"), friends);
    const std::string more =
        R"([{"id":"a","n":1},{"id":"b","n":2},{"id":"c","n":3},{"id":"d","n":4},5])";
    EXPECT_EQ(page.call("local_friends", more), OrderedJson::parse(more));
    EXPECT_EQ(OrderedJson::parse(page.last_text)["base"], friends);
}

TEST(ListAnswers, AnswersThatAreNoListPassAsTheyAreAndKeepTheList) {
    Page page;
    page.call("local_friends", ROWS);
    const auto held = page.newest("local_friends");
    for (const char* json : {"null", R"({"a":[1]})", R"("[1,2]")", "7"}) {
        std::string sent;
        page.answers.answer("local_friends", held, json, [&](std::string text) { sent = text; });
        EXPECT_EQ(sent, R"({"ok":true,"value":)" + std::string(json) + "}");
    }
    page.call("local_friends", ROWS);
    EXPECT_EQ(OrderedJson::parse(page.last_text)["base"], held);
}

TEST(ArrayElements, SplitsAtTheCommasOfTheArrayAlone) {
    const std::string json = R"( [ "a,b" , {"x":[1,2],"y":"]}\"["} ,[[3],[4]], "\\" ,null ] )";
    const auto elements = array_elements(json);
    ASSERT_TRUE(elements);
    EXPECT_EQ(*elements, (std::vector<std::string_view>{R"("a,b")", R"({"x":[1,2],"y":"]}\"["})",
                                                        "[[3],[4]]", R"("\\")", "null"}));
    EXPECT_EQ(array_elements(" [ ] ")->size(), 0u);
}

TEST(ArrayElements, AnythingButOneArrayIsNone) {
    for (const char* text :
         {"", "{}", "[1,2", "[1,]", "[,1]", "[1]]", "[1],[2]", R"(["a)", "null"}) {
        EXPECT_FALSE(array_elements(text)) << text;
    }
}

}  // namespace
}  // namespace kelo

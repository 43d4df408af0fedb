#include "app/dispatcher.h"

#include <gtest/gtest.h>

namespace kelo {
namespace {

// Decoding is exercised through a tiny body so the rules are checked apart from any command.
struct Case {
    const char* args;  // JSON text, or nullptr for a bytes payload
    const char* expect;
};

std::string decode_local_messages(const Case& c) {
    std::optional<Json> args;
    if (c.args) args = Json::parse(c.args);
    const Args decoder("local_messages", args ? &*args : nullptr);
    try {
        const std::string conv = decoder.text("convId");
        const auto limit = decoder.opt_integer("limit");
        return conv + "/" + (limit ? std::to_string(*limit) : "none");
    } catch (const ArgumentError& e) {
        return e.text;
    }
}

class LocalMessagesArgs : public ::testing::TestWithParam<Case> {};

TEST_P(LocalMessagesArgs, DecodesOrRejects) {
    EXPECT_EQ(decode_local_messages(GetParam()), GetParam().expect);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocalMessagesArgs,
    ::testing::Values(
        Case{R"({"convId":"c1"})", "c1/none"},
        Case{R"({"convId":"c1","limit":null})", "c1/none"},
        Case{R"({"convId":"c1","limit":7,"extra":[1]})", "c1/7"},
        Case{R"({"convId":"c1","limit":9223372036854775807})", "c1/9223372036854775807"},
        Case{R"({"convId":"c1","limit":-9223372036854775808})", "c1/-9223372036854775808"},
        Case{R"({"convId":"c1","limit":9223372036854775808})",
             "invalid args `limit` for command `local_messages`: invalid value: integer "
             "`9223372036854775808`, expected i64"},
        Case{R"({"convId":"c1","limit":2.5})",
             "invalid args `limit` for command `local_messages`: invalid type: floating point "
             "`2.5`, expected i64"},
        Case{R"({"limit":1})",
             "invalid args `convId` for command `local_messages`: command local_messages "
             "missing required key convId"},
        Case{R"({"convId":null})",
             "invalid args `convId` for command `local_messages`: invalid type: null, expected "
             "a string"},
        Case{R"({"convId":5})",
             "invalid args `convId` for command `local_messages`: invalid type: integer `5`, "
             "expected a string"},
        Case{nullptr,
             "invalid args `convId` for command `local_messages`: command local_messages "
             "expected a value for key convId but the IPC call used a bytes payload"}));

TEST(Dispatcher, UnknownNamesAreNotHandled) {
    EXPECT_EQ(unknown_command_text("kv_gett"), "Command kv_gett not found");
}

}  // namespace
}  // namespace kelo

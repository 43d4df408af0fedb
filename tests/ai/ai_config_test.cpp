/*
 * Covers how the provider's settings are cleaned, stored and read back. They live as one JSON text
 * under the key "ai_config" of the kv table. One table checks the address rules alone, a second
 * writes raw texts into the entry and loads them, and the remaining tests go through ai_config_set
 * and ai_config_get and compare both the returned view and the text left in the database.
 */
#include "ai/ai_config.h"

#include <gtest/gtest.h>

#include "ai/provider_fixture.h"
#include "support/by_name.h"

namespace kelo::ai {
namespace {

const std::string DEFAULT(AI_DEFAULT_BASE_URL);

struct BaseCase {
    const char* given;
    std::string expect;
};

class BaseUrl : public ::testing::TestWithParam<BaseCase> {};

TEST_P(BaseUrl, TrimsAndDropsEveryTrailingSlash) {
    EXPECT_EQ(ai_base_url(GetParam().given), GetParam().expect);
}

// Trimming comes first, then the slashes, then the default: " \t//\n" becomes "//", then nothing,
// and so the default address. The blanks include the ideographic space (E3 80 80) and the no-break
// space (C2 A0).
INSTANTIATE_TEST_SUITE_P(
    Table, BaseUrl,
    ::testing::Values(BaseCase{"", DEFAULT}, BaseCase{"/", DEFAULT}, BaseCase{" \t//\n", DEFAULT},
                      BaseCase{"https://h.example/v1///", "https://h.example/v1"},
                      BaseCase{"\xE3\x80\x80 https://h.example/api/ \xC2\xA0",
                               "https://h.example/api"},
                      // Only the outer blanks are trimmed, once: a blank uncovered by the
                      // slashes stays, and nothing else is checked or changed.
                      BaseCase{"HTTP://H/v1 /", "HTTP://H/v1 "},
                      BaseCase{"not a url", "not a url"}));

class AiSettings : public testing::ProviderTest {
  protected:
    void store_raw(const std::string& text) {
        // The connection is held until the helper returns, so it is free again when the code under
        // test asks for it.
        auto connection = db.lock();
        ASSERT_TRUE(kv_write(*connection, "ai_config", text));
    }
    AiConfig loaded() {
        auto connection = db.lock();
        return load_ai_config(*connection);
    }
};

struct StoredCase {
    const char* name;
    const char* stored;
    bool readable;  // read as provider "p", base "b", key "k", model "m"
};

class StoredSettings : public AiSettings, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredSettings, ReadStrictlyOrAsEmpty) {
    store_raw(GetParam().stored);
    const AiConfig config = loaded();
    if (GetParam().readable) {
        EXPECT_EQ(config.provider, "p");
        EXPECT_EQ(config.base_url, "b");
        EXPECT_EQ(config.api_key, "k");
        EXPECT_EQ(config.model, "m");
    } else {
        // The joined text is empty only if all four members are, so a record that was read halfway
        // would show up here.
        EXPECT_EQ(config.provider + config.base_url + config.api_key + config.model, "");
    }
    // Reading never rewrites the entry.
    EXPECT_EQ(stored_config(), GetParam().stored);
}

// An array is read by position: provider, base, key, model. Member order and unknown members do
// not matter, and a "model" nested inside an unknown member is not taken for the real one. A
// repeated member makes the entry unreadable even when both values agree, and so does text after
// the closing brace.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredSettings,
    ::testing::Values(
        StoredCase{"object", R"({"provider":"p","base_url":"b","api_key":"k","model":"m"})", true},
        StoredCase{
            "any_order_extra_member_and_blanks",
            " \r\n\t{\"x\":{\"model\":1},\"model\":\"m\",\"api_key\":\"k\",\"base_url\":\"b\","
            "\"provider\":\"p\"} \n",
            true},
        StoredCase{"array_of_four", R"(["p","b","k","m"])", true},
        StoredCase{"array_of_three", R"(["p","b","k"])", false},
        StoredCase{"array_with_number", R"(["p","b","k",1])", false},
        StoredCase{"model_twice",
                   R"({"provider":"p","base_url":"b","api_key":"k","model":"m","model":"m"})",
                   false},
        StoredCase{"missing_model", R"({"provider":"p","base_url":"b","api_key":"k"})", false},
        StoredCase{"null_model", R"({"provider":"p","base_url":"b","api_key":"k","model":null})",
                   false},
        StoredCase{"trailing_text",
                   R"({"provider":"p","base_url":"b","api_key":"k","model":"m"} x)", false},
        StoredCase{"text_value", R"("p")", false}, StoredCase{"null", "null", false},
        StoredCase{"not_json", "{provider", false}, StoredCase{"empty", "", false}),
    testing::ByName());

TEST_F(AiSettings, NoEntryGivesTheDefaultView) {
    // The view tells whether a key exists but does not contain it.
    const AiConfigView view = ai_config_get(db);
    EXPECT_EQ(view.provider, "");
    EXPECT_EQ(view.base_url, DEFAULT);
    EXPECT_EQ(view.model, "");
    EXPECT_FALSE(view.has_key);
}

TEST_F(AiSettings, SetMergesTrimsAndStoresTheCompactRecordInDeclaredOrder) {
    auto view = ai_config_set(
        db, {" deepseek ", " https://h.example/v1// ", "  sk-1 \t", "\xE3\x80\x80模型\n"});
    ASSERT_TRUE(view);
    EXPECT_EQ(
        stored_config(),
        R"({"provider":"deepseek","base_url":"https://h.example/v1","api_key":"sk-1","model":"模型"})");
    EXPECT_TRUE(view->has_key);
    EXPECT_EQ(
        to_compact(ai_config_view_to_json(*view)),
        R"({"provider":"deepseek","base_url":"https://h.example/v1","model":"模型","has_key":true})");

    // Only the given members change; a blank key removes the key; "/" stores the default.
    view = ai_config_set(db, {std::nullopt, "/", "   ", std::nullopt});
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->has_key);
    // A given "/" writes the default address into the entry as text, whereas a base that was never
    // set stays "" in storage and is replaced only in the view.
    EXPECT_EQ(stored_config(), R"({"provider":"deepseek","base_url":")" + DEFAULT +
                                   R"(","api_key":"","model":"模型"})");
    EXPECT_EQ(ai_config_get(db).base_url, DEFAULT);
}

TEST_F(AiSettings, EmptyChangeRewritesAnUnreadableEntryInStoredForm) {
    // Three elements are one too few, so the merge starts from four empty members and nothing of
    // "p", "b" or "k" survives.
    store_raw(R"(["p","b","k"])");
    const auto view = ai_config_set(db, {});
    ASSERT_TRUE(view);
    EXPECT_EQ(stored_config(), R"({"provider":"","base_url":"","api_key":"","model":""})");
    EXPECT_EQ(view->base_url, DEFAULT);
}

TEST_F(AiSettings, TextsNeedingEscapesSurviveTheRoundTrip) {
    // The quote, the backslash and the control character need escapes in JSON; the slash and the é
    // are stored as they are.
    const std::string name = "a\"b\\c\x01/é";
    ASSERT_TRUE(ai_config_set(db, {name, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(stored_config(),
              R"({"provider":"a\"b\\c\u0001/é","base_url":"","api_key":"","model":""})");
    EXPECT_EQ(ai_config_get(db).provider, name);
}

TEST_F(AiSettings, FailedWriteIsBadResponseWithTheSqlError) {
    {
        // The inner block gives the connection back before ai_config_set needs it.
        auto connection = db.lock();
        ASSERT_TRUE(connection->exec("DROP TABLE kv"));
    }
    const auto view = ai_config_set(db, {"p", std::nullopt, std::nullopt, std::nullopt});
    ASSERT_FALSE(view);
    EXPECT_EQ(view.error().code, "bad_response");
    // The table name in the message shows that the database's own error text reaches the caller.
    EXPECT_NE(view.error().detail.find("no such table: kv"), std::string::npos)
        << view.error().detail;
}

}  // namespace
}  // namespace kelo::ai

/*
 * Checks when an admin_notice frame also raises a desktop notification, and with which title and
 * body. In each case the page gets its event, whatever the focus; only the notification depends on
 * it. A marker frame again shows when the notice has been handled.
 */
#include "realtime_fixture.h"
#include "support/by_name.h"

namespace kelo::testing {
namespace {

struct NoticeCase {
    const char* name;
    std::optional<bool> focused;  // none: the focus query failed
    const char* data;
    std::optional<Notification> shown;
};

class NoticeNotification : public RealtimeTest, public ::testing::WithParamInterface<NoticeCase> {
  protected:
    // GoogleTest sets the parameter before it constructs the fixture, so the focus answer can
    // already be taken from it here.
    NoticeNotification() : RealtimeTest(GetParam().focused) {}
};

TEST_P(NoticeNotification, FollowsTheEventUnlessTheWindowHasFocus) {
    const NoticeCase& c = GetParam();
    store_token("tok");
    start_ws(app, env());
    ASSERT_TRUE(peer.wait_for_accepted(1));
    // The data is spliced in as it stands, so each case has to give valid JSON, including the
    // quotes of a plain string.
    peer.send_text(0, std::string(R"({"type":"admin_notice","data":)") + c.data + "}");
    peer.send_text(0, "marker");
    // The notice itself runs no pass, so the first one belongs to the marker.
    ASSERT_TRUE(probe->wait_for_syncs(1));

    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.entries()[0].event, "admin-notice");
    EXPECT_EQ(events.entries()[0].payload, Json::parse(c.data));
    if (c.shown) {
        EXPECT_EQ(notifier.entries(), std::vector<Notification>{*c.shown});
    } else {
        EXPECT_EQ(notifier.size(), 0u);
    }
}

// A failed focus query counts as unfocused, so the notification is shown. A title that is empty,
// missing or no string becomes "Kelo", and a missing text becomes an empty body.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoticeNotification,
    ::testing::Values(
        NoticeCase{"unfocused_with_title", false,
                   R"({"title":"维护","text":"今晚","target_url":"/x"})",
                   Notification{"维护", "今晚"}},
        NoticeCase{"focused", true, R"({"title":"维护","text":"今晚"})", std::nullopt},
        NoticeCase{"focus_query_failed", std::nullopt, R"({"title":"t","text":"b"})",
                   Notification{"t", "b"}},
        NoticeCase{"empty_title", false, R"({"title":"","text":"body"})",
                   Notification{"Kelo", "body"}},
        NoticeCase{"title_a_number_and_no_text", false, R"({"title":5})", Notification{"Kelo", ""}},
        NoticeCase{"empty_text_kept", false, R"({"title":"a","text":""})", Notification{"a", ""}},
        NoticeCase{"data_not_an_object", false, R"("plain")", Notification{"Kelo", ""}}),
    testing::ByName());

}  // namespace
}  // namespace kelo::testing

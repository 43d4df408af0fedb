#pragma once
// A signed-in client against a scripted fake service: an in-memory store, recording ports, a
// private configuration directory (for the media cache) and the process pointed at the peer.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fakes/fake_http_peer.h"
#include "service/rest.h"
#include "store/app.h"
#include "store/db_state.h"
#include "support/by_name.h"
#include "support/current_store.h"
#include "support/recording_ports.h"
#include "support/temp_config_home.h"

namespace kelo::testing {

class ServiceTest : public TempConfigHome {
  protected:
    ServiceTest() { set_service_base(service.origin()); }
    ~ServiceTest() override { set_service_base(""); }

    void sql(const std::string& statements) {
        auto db = state.lock();
        auto done = db->exec(statements);
        ASSERT_TRUE(done) << done.error().text << "\n" << statements;
    }

    // The first column of the first row as text ("NULL" for NULL), for checking stored state.
    std::string scalar(const std::string& query) {
        auto db = state.lock();
        auto statement = db->prepare(query);
        EXPECT_TRUE(statement) << query;
        if (!statement) return "";
        auto row = statement->step();
        if (!row || !*row) return "<no row>";
        if (statement->is_null(0)) return "NULL";
        if (auto number = statement->integer(0)) return std::to_string(*number);
        return statement->text(0).value_or("<not text>");
    }

    void sign_in(const std::string& token = "tok", const std::string& user_id = "me") {
        sql("INSERT OR REPLACE INTO kv VALUES ('token', '" + token + "'), ('user', '{\"id\":\"" +
            user_id + "\"}')");
    }

    const std::filesystem::path& config_home = root;
    fakes::FakeHttpPeer service;
    DbState state{current_store(), "me"};
    RecordingEvents events;
    RecordingNotifier notifier;
    FixedFocus focus;
    App app{state, events, notifier, focus};
};

}  // namespace kelo::testing

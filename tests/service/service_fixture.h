#pragma once
// A signed-in client against a scripted fake service: an in-memory store, recording ports, a
// private configuration directory (for the media cache) and the process pointed at the peer;
// and the answers that break on the wire, for the tables of every call.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "fakes/fake_http_peer.h"
#include "service/media_cache.h"
#include "service/rest.h"
#include "store/app.h"
#include "store/db_state.h"
#include "store/message_lists.h"
#include "support/by_name.h"
#include "support/current_store.h"
#include "support/plain_sql.h"
#include "support/recording_ports.h"
#include "support/temp_config_home.h"

namespace kelo::testing {

// Answers that go wrong after the request arrived: a body that breaks off after a head of the
// given status, no answer while the client waits for the next byte, or a reset connection.
enum class Broken { cut_200, cut_401, cut_403, cut_503, stall, reset };

inline const char* broken_name(Broken broken) {
    constexpr const char* NAMES[] = {"cut_200", "cut_401", "cut_403", "cut_503", "stall", "reset"};
    return NAMES[static_cast<int>(broken)];
}

// "{row name}_{how it broke}" for the case of a table row and one of its `columns`.
template <class Row, size_t N>
std::string broken_case_name(const std::tuple<Row, size_t>& param,
                             const std::array<Broken, N>& columns) {
    return std::string(std::get<0>(param).name) + "_" + broken_name(columns[std::get<1>(param)]);
}

// Stands for the HTTP client's own text in an expectation; client_text() gives its wording.
inline constexpr std::string_view CLIENT_TEXT = "<client text>";

class ServiceTest : public TempConfigHome {
  protected:
    ServiceTest() { set_service_base(service.origin()); }
    ~ServiceTest() override {
        set_service_base("");
        set_service_stall_limit(SERVICE_STALL_LIMIT);
        set_service_call_limit(SERVICE_CALL_LIMIT);
        set_media_download_limit(MEDIA_DOWNLOAD_LIMIT);
        set_media_cache_max_bytes(MEDIA_CACHE_MAX_BYTES);
    }

    // Scripts the route to break that way. A stall is met after one second instead of sixty.
    void serve_broken(Broken broken, const std::string& method, const std::string& path) {
        constexpr int CUT_STATUS[] = {200, 401, 403, 503};
        switch (broken) {
            case Broken::stall:
                set_service_stall_limit(std::chrono::seconds(1));
                return service.stall(method, path);
            case Broken::reset:
                return service.reset(method, path);
            default:
                return service.cut_body(method, path, CUT_STATUS[static_cast<int>(broken)]);
        }
    }

    // What the HTTP client itself says when a REST request to that route gets no answer head,
    // or when the body of its answer breaks off.
    std::string client_text(const std::string& method, const std::string& path) {
        auto sent = http::send(service_request(method, path));
        if (!sent) return sent.error().text;
        return sent->body ? "<answered whole>" : sent->body.error().text;
    }

    // `expect` with CLIENT_TEXT replaced by the client's text for that route.
    std::string with_client_text(std::string expect, const std::string& method,
                                 const std::string& path) {
        const auto at = expect.find(CLIENT_TEXT);
        if (at != std::string::npos) {
            expect.replace(at, CLIENT_TEXT.size(), client_text(method, path));
        }
        return expect;
    }

    void sql(const std::string& statements) {
        auto db = state.lock();
        run_sql(*db, statements);
    }

    std::string scalar(const std::string& query) {
        auto db = state.lock();
        return first_value(*db, query);
    }

    // The rows of a conversation as the page would list them: "{id}:{content}", oldest first.
    std::string listed(const std::string& conversation = "c1") {
        auto db = state.lock();
        std::string rows;
        for (const LocalMessage& m : local_messages(*db, conversation, 100)) {
            rows += (rows.empty() ? "" : " ") + std::to_string(m.id) + ":" + m.content;
        }
        return rows;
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

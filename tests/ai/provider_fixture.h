#pragma once
// A fresh store in memory with the AI settings a test gives, a scripted provider on 127.0.0.1
// and recorded events. Time-outs are injected, so the time-out paths run in milliseconds.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ai/ai_client.h"
#include "fakes/fake_http_peer.h"
#include "store/db_state.h"
#include "store/kv.h"
#include "support/current_store.h"
#include "support/recording_ports.h"

namespace kelo::testing {

// One SSE data line carrying a text piece in the usual streaming shape.
inline std::string delta_line(const std::string& piece) {
    return "data: " + to_compact(Json{{"choices", {{{"delta", {{"content", piece}}}}}}}) + "\n\n";
}

class ProviderTest : public ::testing::Test {
  protected:
    ProviderTest() : db(current_store(), "u1") {}

    // Stores the settings exactly as given (raw record, so a test can store what the setter
    // would never write, such as a key with a control character).
    void configure(const std::string& base_url, const std::string& key,
                   const std::string& model = "m1") {
        auto connection = db.lock();
        const OrderedJson record = {
            {"provider", "custom"}, {"base_url", base_url}, {"api_key", key}, {"model", model}};
        ASSERT_TRUE(kv_write(*connection, "ai_config", to_compact(record)));
    }
    void configure_fake(const std::string& base_path = "/v1", const std::string& key = "sk-test",
                        const std::string& model = "m1") {
        configure(provider.origin() + base_path, key, model);
    }

    std::string stored_config() {
        auto connection = db.lock();
        return kv_read(*connection, "ai_config").value_or("<none>");
    }

    // A 200 stream: the head, then each piece as one chunk.
    void stream(const std::string& path, std::vector<std::string> pieces) {
        provider.on("POST", path, [pieces](const fakes::RecordedRequest&, fakes::Exchange& ex) {
            ex.start_chunked(200, {"Content-Type: text/event-stream"});
            for (const auto& piece : pieces) ex.chunk(piece);
            ex.end_chunks();
        });
    }

    fakes::FakeHttpPeer provider;
    DbState db;
    RecordingEvents events;
    // Generous for a loaded machine; the tests of the time-outs shorten them.
    ai::AiLimits limits{std::chrono::seconds(10), std::chrono::seconds(20)};
};

}  // namespace kelo::testing

#include "service/received_messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_config_home.h"

namespace kelo {
namespace {

// Every field set or not set in turn, and texts long enough that a few hundred messages fill
// more blocks than stay in memory.
LocalMessage message(std::int64_t id) {
    LocalMessage m;
    m.id = id * (id % 3 == 0 ? -1 : 1);
    m.conversation_id = "c";
    m.sender_id = "u" + std::to_string(id % 5);
    m.type = id % 2 ? "text" : "image";
    m.content =
        std::string(static_cast<std::size_t>(40'000 + id % 7), static_cast<char>('a' + id % 26));
    m.created_at = "t" + std::to_string(id);
    if (id % 2) m.media_url = "/m/" + std::to_string(id);
    if (id % 3) m.reply_to = id - 1;
    if (id % 4 == 0) m.recalled_at = "";
    if (id % 5 == 0) m.edited_at = "e";
    m.burn_after_reading = id % 6 == 0;
    if (id % 7 == 0) m.burned_at = "b";
    return m;
}

std::string line(const LocalMessage& m) {
    const auto optional = [](const auto& value) {
        if (!value) return std::string("none");
        if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, std::string>) {
            return "'" + *value + "'";
        } else {
            return std::to_string(*value);
        }
    };
    return std::to_string(m.id) + "|" + m.conversation_id + "|" + m.sender_id + "|" + m.type + "|" +
           std::to_string(m.content.size()) + m.content.substr(0, 1) + "|" + m.created_at + "|" +
           optional(m.media_url) + "|" + optional(m.reply_to) + "|" + optional(m.recalled_at) +
           "|" + optional(m.edited_at) + "|" + (m.burn_after_reading ? "1" : "0") + "|" +
           optional(m.burned_at);
}

class ReceivedMessagesTest : public testing::TempConfigHome {
  protected:
    std::vector<std::string> added;
    std::vector<std::string> unpacked;

    void fill(ReceivedMessages& messages, std::int64_t count) {
        for (std::int64_t id = 1; id <= count; ++id) {
            messages.add(message(id));
            added.push_back(line(message(id)));
        }
    }
    Status read(const ReceivedMessages& messages) {
        unpacked.clear();
        return messages.for_each([&](const LocalMessage& m) { unpacked.push_back(line(m)); });
    }
};

// Counts that end inside the kept blocks, just past them, and far into the spill file.
TEST_F(ReceivedMessagesTest, EveryFieldComesBackInOrder) {
    const std::int64_t per_block =
        static_cast<std::int64_t>(ReceivedMessages::BLOCK_BYTES / 40'000);
    const std::int64_t kept = per_block * static_cast<std::int64_t>(ReceivedMessages::KEPT_BLOCKS);
    for (const std::int64_t count : {std::int64_t{1}, kept - 3, kept + per_block + 2, 4 * kept}) {
        added.clear();
        ReceivedMessages messages("c");
        fill(messages, count);
        EXPECT_EQ(messages.size(), static_cast<std::size_t>(count));
        ASSERT_TRUE(read(messages));
        EXPECT_EQ(unpacked, added) << count << " messages";
    }
}

// The spilled messages are on disk under no name, and not in the clear.
TEST_F(ReceivedMessagesTest, SpillLeavesNoFileBehindOrInSight) {
    ReceivedMessages messages("c");
    fill(messages, 2000);
    ASSERT_TRUE(std::filesystem::exists(app_dir));
    EXPECT_TRUE(std::filesystem::is_empty(app_dir));
    // The open file, found through this process's descriptors: it holds no message text.
    std::size_t spilled_bytes = 0;
    for (const auto& descriptor : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code unreadable;
        const auto target = std::filesystem::read_symlink(descriptor.path(), unreadable);
        if (unreadable || target.string().rfind(app_dir.string(), 0) != 0) continue;
        std::ifstream file(descriptor.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), {});
        spilled_bytes += bytes.size();
        EXPECT_EQ(bytes.find(std::string(100, 'a')), std::string::npos);
    }
    EXPECT_GT(spilled_bytes, 2000u * 20'000u);
    ASSERT_TRUE(read(messages));
    EXPECT_EQ(unpacked, added);
}

TEST_F(ReceivedMessagesTest, ClearStartsOver) {
    ReceivedMessages messages("c");
    fill(messages, 2000);
    messages.clear();
    added.clear();
    fill(messages, 3);
    ASSERT_TRUE(read(messages));
    EXPECT_EQ(unpacked, added);
}

}  // namespace
}  // namespace kelo

#include "store/open_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "store/key_file.h"
#include "store/kv.h"
#include "support/plain_sql.h"
#include "support/temp_config_home.h"

namespace kelo {
namespace {

using testing::first_text;

namespace fs = std::filesystem;

class OpenStore : public testing::TempConfigHome {
  protected:
    OpenStore() { fs::create_directories(app_dir); }

    db::Connection open_user(const std::string& uid) {
        auto connection = open_user_db(app_dir, uid);
        EXPECT_TRUE(connection) << connection.error().text;
        return connection ? std::move(*connection) : db::Connection();
    }

    fs::path store_path(const std::string& uid) const { return app_dir / ("kelo-" + uid + ".db"); }
};

TEST_F(OpenStore, FirstOpenMakesTheKeyAndAnEncryptedStoreInWalMode) {
    auto connection = open_user("u1");
    ASSERT_TRUE(kv_write(connection, "token", "secret-token"));
    EXPECT_EQ(first_text(connection, "PRAGMA journal_mode"), "wal");
    connection.close();

    const std::string key = read_file(app_dir / "kelo.key");
    EXPECT_EQ(key.size(), 64u);
    const std::string bytes = read_file(store_path("u1"));
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_NE(bytes.substr(0, 16), std::string("SQLite format 3\0", 16));
    EXPECT_EQ(bytes.find("secret-token"), std::string::npos);
}

TEST_F(OpenStore, StoreOpensOnlyWithTheKey) {
    auto connection = open_user("u1");
    ASSERT_TRUE(kv_write(connection, "token", "t1"));
    connection.close();

    auto unkeyed = db::Connection::open(store_path("u1").string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(unkeyed);
    EXPECT_EQ(first_text(*unkeyed, "SELECT name FROM sqlite_master"),
              "error: file is not a database");
    unkeyed->close();

    auto keyed = open_encrypted_db(store_path("u1"), app_dir / "kelo.key");
    ASSERT_TRUE(keyed) << keyed.error().text;
    EXPECT_EQ(kv_read(*keyed, "token"), "t1");
}

TEST_F(OpenStore, SystemSqliteCannotReadTheStore) {
    if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "the sqlite3 program is not installed";
    }
    auto connection = open_user("u1");
    connection.close();
    const std::string command =
        "sqlite3 '" + store_path("u1").string() + "' 'SELECT count(*) FROM sqlite_master' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = ::pclose(pipe);
    EXPECT_NE(status, 0) << output;
    EXPECT_NE(output.find("file is not a database"), std::string::npos) << output;
}

TEST_F(OpenStore, KeyFileWithALineBreakOpensTheSameStores) {
    auto connection = open_user("u1");
    ASSERT_TRUE(kv_write(connection, "token", "t1"));
    connection.close();
    write_file(app_dir / "kelo.key", read_file(app_dir / "kelo.key") + "\n");

    auto reopened = open_user("u1");
    EXPECT_EQ(kv_read(reopened, "token"), "t1");
}

TEST_F(OpenStore, ReplacedKeyFileFailsWithFileIsNotADatabase) {
    open_user("u1").close();
    write_file(app_dir / "kelo.key", new_store_key());

    auto connection = open_user_db(app_dir, "u1");
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().text, "file is not a database");
}

TEST_F(OpenStore, NoStoreIsCreatedWhenTheKeyCannotBeWritten) {
    auto connection = open_encrypted_db(app_dir / "x.db", app_dir / "missing" / "kelo.key");
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().text, "No such file or directory");
    EXPECT_FALSE(fs::exists(app_dir / "x.db"));
}

TEST_F(OpenStore, EmptyKeyFileNeverOpensAStore) {
    write_file(app_dir / "kelo.key", "\n");
    EXPECT_FALSE(open_user_db(app_dir, "u1"));
    EXPECT_FALSE(fs::exists(store_path("u1")));
}

class UnusableUid : public OpenStore, public ::testing::WithParamInterface<std::string> {};

TEST_P(UnusableUid, IsRefusedBeforeAnyFileIsTouched) {
    EXPECT_FALSE(open_user_db(app_dir, GetParam()));
    EXPECT_TRUE(fs::is_empty(app_dir));
}

INSTANTIATE_TEST_SUITE_P(Table, UnusableUid,
                         ::testing::Values(std::string("a/b"), std::string("../x"),
                                           std::string("a\0b", 3), std::string()));

TEST_F(OpenStore, OldStoreGainsTheMigratedColumnsAndReopensCleanly) {
    {
        auto old = open_encrypted_db(store_path("u1"), app_dir / "kelo.key");
        ASSERT_TRUE(old);
        ASSERT_TRUE(old->exec(
            "CREATE TABLE messages (id INTEGER PRIMARY KEY, conversation_id TEXT NOT NULL, "
            "sender_id TEXT NOT NULL, type TEXT NOT NULL DEFAULT 'text', content TEXT NOT NULL "
            "DEFAULT '', created_at TEXT);"
            "CREATE TABLE conversations (id TEXT PRIMARY KEY, type TEXT NOT NULL, name TEXT, "
            "unread INTEGER NOT NULL DEFAULT 0, last_message_text TEXT, last_message_at TEXT, "
            "updated_at TEXT);"
            "INSERT INTO messages (id, conversation_id, sender_id) VALUES (1, 'c1', 'u2');"
            "INSERT INTO conversations (id, type) VALUES ('c1', 'single');"));
    }
    for (int open = 0; open < 2; ++open) {
        auto connection = open_user("u1");
        EXPECT_EQ(
            first_text(connection, "SELECT group_concat(name) FROM pragma_table_info('messages')"),
            "id,conversation_id,sender_id,type,content,created_at,media_url,"
            "reply_to_message_id,recalled_at,edited_at,burn_after_reading,burned_at");
        EXPECT_EQ(first_text(connection,
                             "SELECT m.burn_after_reading || c.muted || c.pinned || c.member_count "
                             "FROM messages m, conversations c"),
                  "0000");
    }
}

// The fallback store must behave like a file store for every command, so it has the same shape.
TEST_F(OpenStore, MemoryStoreHasTheSameTablesAndColumnsAsAFileStore) {
    const std::string shape =
        "SELECT group_concat(m.name || '.' || p.name || ':' || p.type || ':' || p.pk, ' ') "
        "FROM sqlite_master m, pragma_table_info(m.name) p WHERE m.type = 'table'";
    auto file = open_user("u1");
    auto memory = open_memory_db();
    ASSERT_TRUE(memory) << memory.error().text;
    EXPECT_EQ(first_text(*memory, shape), first_text(file, shape));
    EXPECT_NE(first_text(file, shape).find("messages.burned_at"), std::string::npos);
}

}  // namespace
}  // namespace kelo

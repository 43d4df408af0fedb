/*
 * Calls the key-value, user-switch, logout and boot-error commands by name with JSON text and
 * compares a one-line summary, "ok" or "rejected" followed by the JSON answer. The fixture opens a
 * real store for user "0" in a temporary config home. Tests write through kv_set and look back
 * through kv_get, and provoke failures by dropping the kv table or planting a broken store file.
 * The last test uses a cell shared by the whole process.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/boot_error.h"
#include "store/app_dirs.h"
#include "store/open_store.h"
#include "support/command_call.h"
#include "support/recording_ports.h"
#include "support/temp_config_home.h"

namespace kelo {
namespace {

namespace fs = std::filesystem;

class ShellCommands : public testing::TempConfigHome {
protected:
    // The state as the setup step leaves it on a clean start: the store of "0" is active.
    static db::Connection clean_start(const fs::path& dir) {
        // Creating the directory comes first because the next two steps put files into it. The
        // function is static since it runs while the members are still being built, and app_dir is
        // ready by then because it comes from the base class.
        fs::create_directories(dir);
        write_current_user("0");
        return open_user_db(dir, "0").value();
    }

    std::string call(std::string_view name, const char* args) {
        return testing::call_command(app, name, args).summary();
    }

    DbState state{clean_start(app_dir), "0"};
    testing::RecordingEvents events;
    testing::RecordingNotifier notifier;
    testing::FixedFocus focus;
    // Refers to the four members above, so it must stay declared after them: members are built in
    // order of declaration and destroyed in reverse.
    App app{state, events, notifier, focus};
};

TEST_F(ShellCommands, KvGetAndKvSet) {
    // A key that was never written answers null, while one holding an empty text answers "".
    // Callers can tell the two apart.
    EXPECT_EQ(call("kv_get", R"({"key":"token"})"), "ok null");
    EXPECT_EQ(call("kv_set", R"({"key":"token","value":""})"), "ok null");
    EXPECT_EQ(call("kv_get", R"({"key":"token"})"), R"(ok "")");
    EXPECT_EQ(call("kv_set", R"({"key":"token","value":"t1","extra":1})"), "ok null");
    EXPECT_EQ(call("kv_set", R"({"key":"token","value":"t2"})"), "ok null");
    EXPECT_EQ(call("kv_get", R"({"key":"token"})"), R"(ok "t2")");
    EXPECT_TRUE(events.entries().empty());
}

TEST_F(ShellCommands, ArgumentsAreDecodedKeyFirstThenValue) {
    // The value 5 is wrong too, but the missing key is reported because it is read first.
    EXPECT_EQ(call("kv_set", R"({"value":5})"),
              "rejected \"invalid args `key` for command `kv_set`: command kv_set missing "
              "required key key\"");
    EXPECT_EQ(call("kv_set", R"({"key":"k","value":5})"),
              "rejected \"invalid args `value` for command `kv_set`: invalid type: integer `5`, "
              "expected a string\"");
    EXPECT_EQ(call("use_user", "{}"),
              "rejected \"invalid args `uid` for command `use_user`: command use_user missing "
              "required key uid\"");
    EXPECT_EQ(call("kv_get", R"({"key":"k"})"), "ok null");  // nothing was written
}

TEST_F(ShellCommands, KvSetRejectsWithTheEngineMessage) {
    ASSERT_TRUE(state.lock()->exec("DROP TABLE kv"));
    EXPECT_EQ(call("kv_set", R"({"key":"token","value":"t"})"), R"(rejected "no such table: kv")");
    // A failed read looks the same as an absent key, so kv_get answers null where kv_set rejects.
    EXPECT_EQ(call("kv_get", R"({"key":"token"})"), "ok null");
}

TEST_F(ShellCommands, UseUserSwitchesTheStoreThatKvCommandsSee) {
    EXPECT_EQ(call("kv_set", R"({"key":"token","value":"t0"})"), "ok null");
    EXPECT_EQ(call("use_user", R"({"uid":"u1"})"), "ok null");
    EXPECT_EQ(read_file(app_dir / "current-user"), "u1");
    // The store of "u1" is new and has no token. Switching back to "0" brings "t0" again, so the
    // users' data stays apart.
    EXPECT_EQ(call("kv_get", R"({"key":"token"})"), "ok null");
    EXPECT_EQ(call("use_user", R"({"uid":"0"})"), "ok null");
    EXPECT_EQ(call("kv_get", R"({"key":"token"})"), R"(ok "t0")");
}

TEST_F(ShellCommands, UseUserRejectsWithTheStoreErrorAndKeepsTheStore) {
    EXPECT_EQ(call("kv_set", R"({"key":"token","value":"t0"})"), "ok null");
    write_file(app_dir / "kelo-u1.db", std::string(4096, 'x'));  // not a database at all

    EXPECT_EQ(call("use_user", R"({"uid":"u1"})"), R"(rejected "file is not a database")");
    EXPECT_EQ(call("kv_get", R"({"key":"token"})"), R"(ok "t0")");
    // The file must still name "0". If it were changed before the store opened, the next start
    // would go to the broken one.
    EXPECT_EQ(read_file(app_dir / "current-user"), "0");
}

TEST_F(ShellCommands, LogoutEmptiesTheSignInStateAndKeepsTheRest) {
    EXPECT_EQ(call("kv_set", R"({"key":"token","value":"t1"})"), "ok null");
    EXPECT_EQ(call("kv_set", R"({"key":"user","value":"{\"id\":\"u1\"}"})"), "ok null");
    EXPECT_EQ(call("kv_set", R"({"key":"ai_config","value":"{}"})"), "ok null");

    // The second round shows that logging out again does no harm. The rows are emptied and not
    // deleted, so kv_get answers "" and not null.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(call("logout", nullptr), "ok null");  // a task: no arguments are decoded
        EXPECT_EQ(call("kv_get", R"({"key":"token"})"), R"(ok "")");
        EXPECT_EQ(call("kv_get", R"({"key":"user"})"), R"(ok "")");
        EXPECT_EQ(call("kv_get", R"({"key":"ai_config"})"), R"(ok "{}")");
    }
    EXPECT_EQ(state.active_uid(), "0");
}

TEST_F(ShellCommands, LogoutAnswersNullEvenWhenTheStoreCannotBeWritten) {
    ASSERT_TRUE(state.lock()->exec("DROP TABLE kv"));
    // The same dropped table makes kv_set reject, but logout swallows the write error.
    EXPECT_EQ(call("logout", "{}"), "ok null");
}

// The process-wide cell: only this test writes it, the setup tests use cells of their own.
TEST_F(ShellCommands, BootErrorAnswersTheFirstFallbackTextOnEveryCall) {
    // The test needs a cell nobody has written, because the first text stays for good. It skips
    // when that is not so.
    if (boot_error_text()) GTEST_SKIP() << "the process-wide cell was written before this test";
    EXPECT_EQ(call("boot_error", nullptr), "ok null");
    set_boot_error("Not a directory");
    // Ignored because a text is already set, which keeps the first cause visible.
    set_boot_error("a later text");
    EXPECT_EQ(call("boot_error", nullptr), R"(ok "Not a directory")");
    EXPECT_EQ(call("boot_error", "{}"), R"(ok "Not a directory")");
}

}  // namespace
}  // namespace kelo

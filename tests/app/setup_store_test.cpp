/*
 * Runs setup_store on prepared application directories and checks which store becomes active,
 * which files remain and what is reported. A case in the table prepares a directory and then
 * starts twice, so the second start works on what the first left behind. Without a "current-user"
 * file an old "kelo.db" decides the user id and is moved to a backup name; with the file, the
 * named user wins and the old store stays put. When a store cannot be opened, the start still
 * yields a working in-memory state with an empty uid, and the reason goes to standard error and to
 * the boot-error cell.
 */
#include "app/setup_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "store/app_dirs.h"
#include "store/kv.h"
#include "store/open_store.h"
#include "support/by_name.h"
#include "support/temp_config_home.h"

namespace kelo {
namespace {

namespace fs = std::filesystem;

struct Started {
    // Null when setup_store returned an error. start() has recorded the failure by then, so a
    // caller must assert on this before using it.
    std::unique_ptr<DbState> state;
    std::string diagnostics;  // what went to standard error
};

class SetupStore : public testing::TempConfigHome {
  public:
    // A store as earlier versions kept it: "kelo.db" keyed with "kelo.key", with a kv table.
    db::Connection make_legacy(const char* user, const char* token = "t-legacy") {
        fs::create_directories(app_dir);
        // No case writes a key file beforehand, so opening the store has to create it as well.
        auto legacy = open_encrypted_db(app_dir / "kelo.db", app_dir / "kelo.key");
        EXPECT_TRUE(legacy) << legacy.error().text;
        EXPECT_TRUE(legacy->exec("CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT)"));
        // A null user leaves the row out altogether, which is a different case from a row whose
        // text is not JSON.
        if (user) {
            EXPECT_TRUE(kv_write(*legacy, "user", user));
        }
        EXPECT_TRUE(kv_write(*legacy, "token", token));
        // Without std::move this would ask for a copy, since *legacy is part of a Result and not a
        // local variable. The caller receives an open connection: ignoring the result drops it at
        // the end of the statement, while keeping it holds the store open during the start.
        return std::move(*legacy);
    }

    Started start() {
        ::testing::internal::CaptureStderr();
        auto state = setup_store(boot_error);
        // Fetching the text also ends the capture. That has to happen on every call, because gtest
        // allows one capture of standard error at a time and start() runs twice per case.
        Started started{nullptr, ::testing::internal::GetCapturedStderr()};
        EXPECT_TRUE(state) << state.error().text;
        if (state) started.state = std::move(*state);
        return started;
    }

    // An absent file gives no value, so it cannot be confused with a file that exists but is
    // empty.
    std::optional<std::string> current_user_file() const {
        if (!fs::exists(app_dir / "current-user")) return std::nullopt;
        return read_file(app_dir / "current-user");
    }

    // Belongs to the fixture, so a fallback in one case cannot show up in the next. Both starts of
    // a case share it, and a repeated failure must leave the same text.
    BootErrorCell boot_error;
};

struct StartCase {
    const char* name;
    // A plain function pointer suffices because the lambdas capture nothing and reach the fixture
    // through their argument.
    void (*prepare)(SetupStore&);
    const char* uid;           // the active uid; "" for the in-memory fallback
    const char* current_user;  // content of "current-user" afterwards; nullptr: absent
    const char* fallback;      // the fallback text; nullptr: no fallback
    const char* token;         // "token" in the active store; nullptr: absent
    std::vector<const char*> present;
    std::vector<const char*> absent;
};

// gtest finds this by argument type and prints the case name in its messages. Without it a case
// would appear as a dump of raw bytes.
void PrintTo(const StartCase& c, std::ostream* out) {
    *out << c.name;
}

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second Test base
// beside the one SetupStore already has.
class StartSituation : public SetupStore, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartSituation, ChoosesTheStore) {
    const StartCase& c = GetParam();
    c.prepare(*this);

    // The second start shows what the first one left behind: a finished migration is not run
    // again, a failed one is.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("start " + std::to_string(round + 1));
        Started started = start();
        ASSERT_TRUE(started.state);
        EXPECT_EQ(started.state->active_uid(), c.uid);
        EXPECT_EQ(current_user_file(),
                  c.current_user ? std::optional<std::string>(c.current_user) : std::nullopt);
        {
            auto db = started.state->lock();
            // In the second round the token has to come from the store the first round filled. For
            // LegacyWithStringId, "t7" is copied into kelo-u7.db once and then read from there.
            EXPECT_EQ(kv_read(*db, "token"),
                      c.token ? std::optional<std::string>(c.token) : std::nullopt);
            // Whatever store is active, the local commands work on it.
            EXPECT_TRUE(kv_write(*db, "probe", "p"));
        }
        if (c.fallback) {
            // The closing "db ok" line is printed after a fallback too, so the middle line is what
            // tells the two outcomes apart.
            EXPECT_EQ(started.diagnostics, std::string("[kelo] setup: init db\n") +
                                               "[kelo] db init failed, fallback to in-memory: " +
                                               c.fallback + "\n[kelo] setup: db ok\n");
            EXPECT_EQ(boot_error.get(), c.fallback);
        } else {
            EXPECT_EQ(started.diagnostics, "[kelo] setup: init db\n[kelo] setup: db ok\n");
            EXPECT_EQ(boot_error.get(), std::nullopt);
        }
        for (const char* name : c.present) EXPECT_TRUE(fs::exists(app_dir / name)) << name;
        for (const char* name : c.absent) EXPECT_FALSE(fs::exists(app_dir / name)) << name;
    }
}

// "current-user" can be written even when the start falls back. KeyFileUnusable ends with "0" in
// it and an empty active uid, so the choice is stored before the key is needed. NamedUser shows
// that the line break in "42\n" is dropped for the uid while the file stays as it was.
INSTANTIATE_TEST_SUITE_P(
    Table, StartSituation,
    ::testing::Values(
        StartCase{"CleanStart",
                  [](SetupStore&) {},
                  "0",
                  "0",
                  nullptr,
                  nullptr,
                  {"kelo-0.db", "kelo.key"},
                  {}},
        StartCase{"NamedUser",
                  [](SetupStore& f) { f.write_file(f.app_dir / "current-user", "42\n"); },
                  "42",
                  "42\n",
                  nullptr,
                  nullptr,
                  {"kelo-42.db"},
                  {"kelo-0.db"}},
        StartCase{"LegacyWithStringId",
                  [](SetupStore& f) {
                      // The id inside the stored user JSON picks the new store: "u7" leads to
                      // kelo-u7.db and media-u7. Only a string counts, so the numeric 7 in the
                      // next case leads to "0", though its token is still copied.
                      f.make_legacy(R"({"id":"u7","nickname":"Q"})", "t7");
                      f.write_file(f.app_dir / "media" / "a.jpg", "jpeg");
                  },
                  "u7",
                  "u7",
                  nullptr,
                  "t7",
                  {"kelo-u7.db", "kelo-legacy-backup.db", "media-u7/a.jpg"},
                  {"kelo.db", "media", "kelo-0.db"}},
        StartCase{"LegacyWithNumericId",
                  [](SetupStore& f) { f.make_legacy(R"({"id":7})", "t7"); },
                  "0",
                  "0",
                  nullptr,
                  "t7",
                  {"kelo-0.db", "kelo-legacy-backup.db"},
                  {"kelo.db", "kelo-7.db"}},
        StartCase{"LegacyWithoutUser",
                  [](SetupStore& f) { f.make_legacy(nullptr); },
                  "0",
                  "0",
                  nullptr,
                  "t-legacy",
                  {"kelo-0.db", "kelo-legacy-backup.db"},
                  {"kelo.db"}},
        StartCase{"LegacyUserNotJson",
                  [](SetupStore& f) { f.make_legacy("{id:"); },
                  "0",
                  "0",
                  nullptr,
                  "t-legacy",
                  {"kelo-0.db"},
                  {"kelo.db"}},
        // An empty id names no store; it counts as no id rather than failing every start.
        StartCase{"LegacyWithEmptyId",
                  [](SetupStore& f) { f.make_legacy(R"({"id":""})"); },
                  "0",
                  "0",
                  nullptr,
                  "t-legacy",
                  {"kelo-0.db"},
                  {"kelo.db", "kelo-.db"}},
        // Without its key the legacy store cannot be read: a new key is made, nothing is copied.
        StartCase{"UnopenableLegacy",
                  [](SetupStore& f) {
                      f.make_legacy(R"({"id":"u7"})").close();
                      // With the key gone the user id is unreadable too. The uid becomes "0" and
                      // the media folder moves to media-0, not media-u7.
                      fs::remove(f.app_dir / "kelo.key");
                      f.write_file(f.app_dir / "media" / "a.jpg", "jpeg");
                  },
                  "0",
                  "0",
                  nullptr,
                  nullptr,
                  {"kelo-0.db", "kelo-legacy-backup.db", "kelo.key", "media-0/a.jpg"},
                  {"kelo.db", "kelo-u7.db"}},
        StartCase{"LeftoverLegacyBesideCurrentUser",
                  [](SetupStore& f) {
                      f.make_legacy(R"({"id":"u7"})");
                      // The existing choice means the old store is neither read nor moved, hence
                      // no token and no backup file.
                      f.write_file(f.app_dir / "current-user", "42");
                  },
                  "42",
                  "42",
                  nullptr,
                  nullptr,
                  {"kelo.db", "kelo-42.db"},
                  {"kelo-legacy-backup.db", "kelo-u7.db"}},
        StartCase{"MigrationWhoseOpenFails",
                  [](SetupStore& f) {
                      // The id is a string and is therefore chosen, but the slash makes it
                      // unusable in a file name. The store and media must end up under their old
                      // names with no "current-user" written, or the next start would not try the
                      // migration again.
                      f.make_legacy(R"({"id":"a/b"})");
                      f.write_file(f.app_dir / "media" / "a.jpg", "jpeg");
                  },
                  "",
                  nullptr,
                  "invalid user id: contains \"/\" or NUL",
                  nullptr,
                  {"kelo.db", "media/a.jpg"},
                  {"kelo-legacy-backup.db", "kelo-0.db"}},
        StartCase{"NamedUsersStoreDoesNotOpen",
                  [](SetupStore& f) {
                      f.write_file(f.app_dir / "current-user", "42");
                      // These bytes are no database, so opening fails. The file and the choice of
                      // "42" are both kept, and no store for "0" is made in their place.
                      f.write_file(f.app_dir / "kelo-42.db", std::string(4096, 'x'));
                  },
                  "",
                  "42",
                  "file is not a database",
                  nullptr,
                  {"kelo-42.db"},
                  {"kelo-0.db"}},
        StartCase{"KeyFileUnusable",
                  [](SetupStore& f) { fs::create_directories(f.app_dir / "kelo.key"); },
                  "",
                  "0",
                  "Is a directory",
                  nullptr,
                  {},
                  {"kelo-0.db"}},
        // Running as root, an unwritable directory is shown by a file where it belongs.
        StartCase{"ApplicationDirectoryIsAFile",
                  [](SetupStore& f) { f.write_file(f.app_dir, "not a folder"); },
                  "",
                  nullptr,
                  "Not a directory",
                  nullptr,
                  {},
                  {}}),
    testing::ByName());

// While a connection of an earlier run still holds the legacy store's write-ahead log, the log
// and the shared-memory file exist and are moved along with the store.
TEST_F(SetupStore, LegacyLogFilesGetTheirBackupNames) {
    // Has to stay alive across start(): SQLite removes the log and shared-memory files when the
    // last connection closes normally.
    db::Connection held = make_legacy(R"({"id":"u7"})", "t7");
    ASSERT_TRUE(fs::exists(app_dir / "kelo.db-wal"));
    ASSERT_TRUE(fs::exists(app_dir / "kelo.db-shm"));

    Started started = start();
    ASSERT_TRUE(started.state);
    EXPECT_EQ(started.state->active_uid(), "u7");
    // Recent rows may exist only in the write-ahead log, so finding them shows that the log's
    // content was copied as well. Each lock here lasts for one statement, which lets the next line
    // take it again.
    EXPECT_EQ(kv_read(*started.state->lock(), "token"), "t7");
    EXPECT_EQ(kv_read(*started.state->lock(), "user"), R"({"id":"u7"})");
    for (const char* name :
         {"kelo-legacy-backup.db", "kelo-legacy-backup.db-wal", "kelo-legacy-backup.db-shm"}) {
        EXPECT_TRUE(fs::exists(app_dir / name)) << name;
    }
    for (const char* name : {"kelo.db", "kelo.db-wal", "kelo.db-shm"}) {
        EXPECT_FALSE(fs::exists(app_dir / name)) << name;
    }
}

}  // namespace
}  // namespace kelo

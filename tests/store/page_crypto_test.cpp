// The store's page encryption must stay byte for byte what SQLCipher's stock OpenSSL provider
// reads and writes: the fixture is a store written by that provider (a table t of 40 rows, each
// 'row {n} ' followed by 200 x, over several pages), keyed with FIXTURE_KEY.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "store/open_store.h"
#include "support/plain_sql.h"
#include "support/temp_config_home.h"

namespace kelo {
namespace {

using testing::first_text;

namespace fs = std::filesystem;

constexpr const char* FIXTURE_KEY = "fixture key written by the stock provider";
constexpr int PAGE_SIZE = 4096;

class PageCrypto : public testing::TempConfigHome {
  protected:
    PageCrypto() {
        write_file(key_path, FIXTURE_KEY);
        fs::copy_file(fs::path(STORE_FIXTURE_DIR) / "stock-provider.db", store_path);
    }

    Result<db::Connection> open() { return open_encrypted_db(store_path, key_path); }

    const fs::path store_path = root / "stock.db";
    const fs::path key_path = root / "stock.key";
};

TEST_F(PageCrypto, ReadsAndExtendsAStoreWrittenByTheStockProvider) {
    {
        auto store = open();
        ASSERT_TRUE(store) << store.error().text;
        // Checks the HMAC of every page.
        EXPECT_EQ(first_text(*store, "PRAGMA cipher_integrity_check"), "<no row>");
        EXPECT_EQ(first_text(*store, "SELECT count(*) || ' ' || sum(length(body)) FROM t"),
                  "40 8271");
        EXPECT_EQ(first_text(*store, "SELECT substr(body, 1, 9) FROM t WHERE id = 37"),
                  "row 37 xx");
        ASSERT_TRUE(
            store->exec("INSERT INTO t SELECT id + 40, 'new ' || body FROM t; "
                        "UPDATE t SET body = 'changed' WHERE id = 1"));
    }
    // Written back through the WAL and checkpointed on close; read by a fresh connection.
    auto reopened = open();
    ASSERT_TRUE(reopened) << reopened.error().text;
    EXPECT_EQ(first_text(*reopened, "PRAGMA cipher_integrity_check"), "<no row>");
    EXPECT_EQ(first_text(*reopened, "SELECT count(*) || '' FROM t"), "80");
    EXPECT_EQ(first_text(*reopened, "SELECT body FROM t WHERE id = 1"), "changed");
    EXPECT_EQ(first_text(*reopened, "SELECT substr(body, 1, 10) FROM t WHERE id = 77"),
              "new row 37");
}

TEST_F(PageCrypto, ATamperedPageIsRefused) {
    std::string bytes = read_file(store_path);
    ASSERT_GT(bytes.size(), std::size_t{3 * PAGE_SIZE});
    bytes[2 * PAGE_SIZE + 100] ^= 0x01;  // inside the third page's cipher text
    write_file(store_path, bytes);

    auto store = open();
    ASSERT_TRUE(store) << store.error().text;  // the first page is intact
    EXPECT_EQ(first_text(*store, "SELECT count(*) FROM t").rfind("error: ", 0), 0u);
    EXPECT_NE(first_text(*store, "PRAGMA cipher_integrity_check"), "<no row>");
}

}  // namespace
}  // namespace kelo

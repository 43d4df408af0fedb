#include "store/kv.h"

#include <gtest/gtest.h>

#include "memory_store.h"

namespace kelo {
namespace {

using Kv = testing::MemoryStore;

TEST_F(Kv, ReadsWhatWasWrittenAndReplacesInPlace) {
    EXPECT_EQ(kv_read(db, "token"), std::nullopt);
    ASSERT_TRUE(kv_write(db, "token", ""));
    EXPECT_EQ(kv_read(db, "token"), "");  // empty text, not absent
    ASSERT_TRUE(kv_write(db, "token", "t2"));
    EXPECT_EQ(kv_read(db, "token"), "t2");
    EXPECT_EQ(scalar("SELECT count(*) FROM kv"), "1");
}

TEST_F(Kv, ValuesThatAreNotTextReadAsAbsent) {
    // The column's TEXT affinity turns numbers into text, so only these can be stored.
    sql("INSERT INTO kv VALUES ('null', NULL), ('blob', x'00ff'),"
        " ('bad-utf8', CAST(x'ff' AS TEXT))");
    for (const char* key : {"null", "blob", "bad-utf8"}) {
        EXPECT_EQ(kv_read(db, key), std::nullopt) << key;
    }
}

TEST_F(Kv, StoreErrorsReadAsAbsentAndWriteAsTheEngineMessage) {
    sql("DROP TABLE kv");
    EXPECT_EQ(kv_read(db, "token"), std::nullopt);
    auto written = kv_write(db, "token", "t");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text, "no such table: kv");
}

}  // namespace
}  // namespace kelo

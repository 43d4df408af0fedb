/*
 * Checks a write-once text cell shared by threads: it starts empty, eight writers race to set it,
 * one text is kept, and a later set leaves that text unchanged.
 */
#include "app/boot_error.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kelo {
namespace {

TEST(BootErrorCell, KeepsOnlyTheFirstTextEvenUnderRacingWriters) {
    BootErrorCell cell;
    EXPECT_EQ(cell.get(), std::nullopt);
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i) {
        writers.emplace_back([&cell, i] { cell.set("text " + std::to_string(i)); });
    }
    for (auto& writer : writers) writer.join();
    const auto first = cell.get();
    ASSERT_TRUE(first);
    cell.set("later");
    EXPECT_EQ(cell.get(), first);
}

}  // namespace
}  // namespace kelo

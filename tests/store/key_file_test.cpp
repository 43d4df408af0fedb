#include "store/key_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "support/temp_config_home.h"

namespace kelo {
namespace {

namespace fs = std::filesystem;
using KeyFile = testing::TempConfigHome;

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

TEST(StoreKey, IsTwoVersion4UuidsInLowercaseHex) {
    std::set<std::string> seen;
    for (int round = 0; round < 32; ++round) {
        const std::string key = new_store_key();
        ASSERT_EQ(key.size(), 64u);
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
        for (size_t half : {0u, 32u}) {
            EXPECT_EQ(key[half + 12], '4') << key;
            EXPECT_NE(std::string("89ab").find(key[half + 16]), std::string::npos) << key;
        }
        seen.insert(key);
    }
    EXPECT_EQ(seen.size(), 32u);
}

TEST_F(KeyFile, MissingFileIsCreatedOwnerOnlyAndThenKept) {
    fs::create_directories(app_dir);
    const fs::path path = app_dir / "kelo.key";

    auto created = read_or_create_key(path);
    ASSERT_TRUE(created) << created.error().text;
    EXPECT_EQ(read_file(path), *created);  // the whole content, no line break added
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The key is written under a temporary name first; nothing of that is left behind.
    EXPECT_EQ(names_in(app_dir), std::set<std::string>{"kelo.key"});

    auto again = read_or_create_key(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *created);
}

// Two running copies that start at once must end up with one key between them, or the stores
// that the loser keys could never be opened again.
TEST_F(KeyFile, CopiesCreatingTheKeyAtOnceAgreeOnIt) {
    fs::create_directories(app_dir);
    for (int round = 0; round < 20; ++round) {
        const fs::path path = app_dir / ("race-" + std::to_string(round) + ".key");
        std::vector<std::string> keys(4);
        std::vector<std::thread> copies;
        for (auto& key : keys) {
            copies.emplace_back([&key, &path] { key = read_or_create_key(path).value(); });
        }
        for (auto& copy : copies) copy.join();
        for (const auto& key : keys) EXPECT_EQ(key, read_file(path)) << "round " << round;
    }
}

struct ReadCase {
    const char* content;
    const char* key;  // nullptr: the read fails
};

void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(std::string(c.content));
}

class KeyFileContent : public testing::TempConfigHome,
                       public ::testing::WithParamInterface<ReadCase> {};

TEST_P(KeyFileContent, IsTrimmedAndMustNotBeEmpty) {
    const fs::path path = app_dir / "kelo.key";
    write_file(path, GetParam().content);
    auto key = read_or_create_key(path);
    if (GetParam().key) {
        ASSERT_TRUE(key) << key.error().text;
        EXPECT_EQ(*key, GetParam().key);
    } else {
        EXPECT_FALSE(key);
    }
    EXPECT_EQ(read_file(path), GetParam().content);  // never rewritten
}

INSTANTIATE_TEST_SUITE_P(Table, KeyFileContent,
                         ::testing::Values(ReadCase{"abc123\n", "abc123"},
                                           ReadCase{" \t k e y \r\n", "k e y"},
                                           ReadCase{"short", "short"}, ReadCase{"", nullptr},
                                           ReadCase{" \n\n", nullptr},
                                           ReadCase{"\xff\xfe key", nullptr}));

TEST_F(KeyFile, KeyWithANulCharacterIsRefused) {
    const fs::path path = app_dir / "kelo.key";
    write_file(path, std::string("\0abc", 4));
    EXPECT_FALSE(read_or_create_key(path));
}

// Only "does not exist" means missing: a key file that cannot be looked at is an error, and
// whatever is under its name is left as it was.
TEST_F(KeyFile, UnreadableMetadataIsAnErrorNotAMissingFile) {
    fs::create_directories(app_dir);
    const fs::path path = app_dir / "kelo.key";
    fs::create_symlink("kelo.key", path);  // a loop: stat fails with ELOOP

    auto key = read_or_create_key(path);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().text, "Too many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(names_in(app_dir), std::set<std::string>{"kelo.key"});
}

TEST_F(KeyFile, DirectoryInPlaceOfTheKeyIsAnError) {
    fs::create_directories(app_dir / "kelo.key");
    auto key = read_or_create_key(app_dir / "kelo.key");
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().text, "Is a directory");
}

TEST_F(KeyFile, FolderThatCannotTakeTheFileFailsWithTheSystemMessage) {
    auto key = read_or_create_key(app_dir / "kelo.key");  // app_dir was never created
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().text, "No such file or directory");
}

}  // namespace
}  // namespace kelo

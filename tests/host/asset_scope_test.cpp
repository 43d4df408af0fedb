#include "host/core/asset_scope.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kelo {
namespace {

namespace fs = std::filesystem;

// Percent-encodes every byte but letters and digits, as the page's localFileUrl does for "/".
std::string encode(const std::string& path) {
    static const char* HEX = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

class AssetScope : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("kelo-asset-scope-" + std::to_string(::getpid()));
        fs::remove_all(root);
        app = root / "pub.kelo.client";
        fs::create_directories(app / "media-u7" / "sub");
        fs::create_directories(app / "media-");
        fs::create_directories(app / "media0");
        for (const fs::path& file :
             {app / "media-u7" / "a b.png", app / "media-u7" / "sub" / "c.png", app / "kelo.key",
              app / "kelo-u7.db", app / "media-" / "x.png", app / "media0" / "x.png",
              root / "outside.png"}) {
            std::ofstream(file) << "x";
        }
        fs::create_symlink(app / "kelo.key", app / "media-u7" / "key-link.png");
        fs::create_symlink(app / "media-u7" / "a b.png", app / "media-u7" / "inner-link.png");
        fs::create_directory_symlink(root, app / "media-u7" / "escape");
    }
    void TearDown() override { fs::remove_all(root); }

    bool serves(const std::string& encoded) { return resolve_media_asset(encoded, app).ok(); }

    fs::path root;
    fs::path app;
};

TEST_F(AssetScope, ServesFilesInsideTheMediaFolders) {
    EXPECT_TRUE(serves(encode((app / "media-u7" / "a b.png").string())));
    EXPECT_TRUE(serves(encode((app / "media-u7" / "sub" / "c.png").string())));
    // A link that stays inside a media folder is followed.
    const auto inner =
        resolve_media_asset(encode((app / "media-u7" / "inner-link.png").string()), app);
    ASSERT_TRUE(inner);
    EXPECT_EQ(*inner, fs::canonical(app / "media-u7" / "a b.png"));
}

TEST_F(AssetScope, RefusesEverythingElse) {
    const std::string media = (app / "media-u7").string();
    const std::string cases[] = {
        encode((app / "kelo.key").string()),
        encode((app / "kelo-u7.db").string()),
        encode((root / "outside.png").string()),
        encode(media),                                // the folder itself
        encode((app / "media-" / "x.png").string()),  // no uid
        encode((app / "media0" / "x.png").string()),  // not a media folder
        encode(media + "/../kelo.key"),               // climbing out
        encode(media + "/sub/../../kelo.key"),
        encode(media + "/key-link.png"),        // a link out of the folder
        encode(media + "/escape/outside.png"),  // a folder link out
        encode(media + "/missing.png"),
        encode("media-u7/a b.png"),      // relative
        media + "%2F%2E%2E%2Fkelo.key",  // encoded ".."
        media + "%2Fa%20b.png%00.txt",   // encoded NUL
        media + "%2Fa%2",                // malformed escapes
        media + "%2Fa%G0b.png",
        encode(media) + "%252Fa%2520b.png",  // encoded twice
    };
    for (const std::string& encoded : cases) EXPECT_FALSE(serves(encoded)) << encoded;
}

TEST_F(AssetScope, RefusesAllWithoutAnApplicationDirectory) {
    EXPECT_FALSE(
        resolve_media_asset(encode((app / "media-u7" / "a b.png").string()), root / "no-such-dir"));
}

TEST(PercentDecode, DecodesEscapesOfAnyCase) {
    EXPECT_EQ(percent_decode("%2Fhome%2fu%20x"), "/home/u x");
    EXPECT_EQ(percent_decode("plain"), "plain");
    EXPECT_EQ(percent_decode("%E4%BD%A0"), "\xE4\xBD\xA0");
    EXPECT_EQ(percent_decode("%"), std::nullopt);
    EXPECT_EQ(percent_decode("%4"), std::nullopt);
    EXPECT_EQ(percent_decode("%00"), std::nullopt);
}

}  // namespace
}  // namespace kelo

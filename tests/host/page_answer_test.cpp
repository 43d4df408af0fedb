#include "host/core/page_answer.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/hosting_config.h"
#include "host/core/brotli_decode.h"

namespace kelo::config {
extern const EmbeddedAssetTable FIXTURE_ASSETS;
extern const CspDigestTable FIXTURE_CSP_DIGESTS;
}  // namespace kelo::config

namespace kelo {
namespace {

std::string fixture_file(const std::string& key) {
    std::ifstream in(std::string(FIXTURE_PAGE_DIR) + key, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string sha256_source(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    unsigned char base64[64] = {};
    EVP_EncodeBlock(base64, digest, static_cast<int>(size));
    return "'sha256-" + std::string(reinterpret_cast<char*>(base64)) + "'";
}

Result<PageAnswer> request(std::string_view path) {
    return answer_page_request(config::FIXTURE_ASSETS, config::FIXTURE_CSP_DIGESTS,
                               "default-src 'self'; script-src 'self'; font-src 'self'", path);
}

struct LookupCase {
    const char* path;
    const char* key;
    const char* type;
};

class PageLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(PageLookup, AnswersTheFileByteForByte) {
    const auto answer = request(GetParam().path);
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ(answer->key, GetParam().key);
    EXPECT_EQ(answer->content_type, GetParam().type);
    EXPECT_EQ(answer->body, fixture_file(GetParam().key));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PageLookup,
    ::testing::Values(LookupCase{"/", "/index.html", "text/html"},
                      LookupCase{"", "/index.html", "text/html"},
                      LookupCase{"/index.html", "/index.html", "text/html"},
                      LookupCase{"/assets/app-x1.js", "/assets/app-x1.js", "text/javascript"},
                      LookupCase{"/favicon.svg", "/favicon.svg", "image/svg+xml"},
                      LookupCase{"/about", "/about.html", "text/html"},
                      LookupCase{"/docs", "/docs/index.html", "text/html"},
                      // Every path not in the table shows the page.
                      LookupCase{"/chat/7", "/index.html", "text/html"},
                      LookupCase{"/assets/missing.js", "/index.html", "text/html"},
                      LookupCase{"/ASSETS/APP-X1.JS", "/index.html", "text/html"}));

TEST(PagePolicy, DocumentsCarryThePolicyWithADigestOfEveryScript) {
    // The document's module script first, then the script it imports.
    std::vector<std::string> digests;
    for (const char* key : {"/assets/app-x1.js", "/assets/later-y2.js"}) {
        digests.push_back(sha256_source(fixture_file(key)));
        ASSERT_EQ(digests.back().size(), 53u);
    }
    ASSERT_EQ(config::FIXTURE_CSP_DIGESTS.global_sources.size(), digests.size());
    for (std::size_t i = 0; i < digests.size(); ++i) {
        EXPECT_EQ(config::FIXTURE_CSP_DIGESTS.global_sources[i], digests[i]);
    }
    for (const char* path : {"/", "/about", "/docs/index.html", "/chat/7"}) {
        const auto answer = request(path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->policy, "default-src 'self'; script-src 'self' " + digests[0] + " " +
                                      digests[1] + "; font-src 'self'")
            << path;
    }
}

// The built page may be split into several scripts; the policy has to name each of them.
TEST(PagePolicy, TheBuiltPageHasADigestForEachOfItsScripts) {
    std::size_t scripts = 0;
    for (const auto& slot : config::PAGE_ASSETS.slots) {
        if (!slot.key.ends_with(".js")) continue;
        ++scripts;
        const auto body = brotli_decode(slot.brotli, slot.decoded_size);
        ASSERT_TRUE(body) << slot.key;
        const std::string digest = sha256_source(*body);
        const auto& sources = config::PAGE_CSP_DIGESTS.global_sources;
        EXPECT_NE(std::find(sources.begin(), sources.end(), digest), sources.end()) << slot.key;
    }
    EXPECT_GE(scripts, 1u);
    EXPECT_EQ(config::PAGE_CSP_DIGESTS.global_sources.size(), scripts);
}

TEST(PagePolicy, OtherFilesCarryNone) {
    for (const char* path : {"/assets/app-x1.js", "/assets/later-y2.js", "/favicon.svg"}) {
        const auto answer = request(path);
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->policy) << path;
    }
}

TEST(PageTable, EachKeyCostsOneSlot) {
    std::size_t used = 0;
    for (const auto& slot : config::FIXTURE_ASSETS.slots) {
        if (slot.key.empty()) continue;
        ++used;
        EXPECT_EQ(config::FIXTURE_ASSETS.find(slot.key), &slot);
    }
    EXPECT_EQ(used, 6u);
    EXPECT_EQ(config::FIXTURE_ASSETS.find(""), nullptr);
    EXPECT_EQ(config::FIXTURE_ASSETS.find("/nope"), nullptr);
}

TEST(PageTable, ACorruptEntryIsAnErrorNotATruncatedFile) {
    const auto& slot = *config::FIXTURE_ASSETS.find("/assets/app-x1.js");
    EXPECT_TRUE(brotli_decode(slot.brotli, slot.decoded_size));
    EXPECT_FALSE(brotli_decode(slot.brotli.first(slot.brotli.size() / 2), slot.decoded_size));
    EXPECT_FALSE(brotli_decode(slot.brotli, slot.decoded_size - 1));
    EXPECT_FALSE(brotli_decode(slot.brotli, slot.decoded_size + 1));
}

TEST(PageTable, TheBuiltPageHasADocument) {
    EXPECT_NE(config::PAGE_ASSETS.find("/index.html"), nullptr);
}

}  // namespace
}  // namespace kelo

#include "update/minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <memory>
#include <sstream>
#include <vector>

#include "update/signing_kit.h"

namespace kelo {
namespace {

using testing::SigningKey;
using testing::TempDir;

std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

std::string unbase64(const std::string& text) {
    std::string out(text.size(), '\0');
    size_t length = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                      text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
    out.resize(length);
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

// One key pair that the updater trusts and one it does not, made once for the whole suite.
class Minisign : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = std::make_unique<TempDir>();
        trusted = std::make_unique<SigningKey>();
        other = std::make_unique<SigningKey>();
        package =
            "\x7f"
            "ELF pretend program\n" +
            std::string(1000, '\x01');
        testing::write_file(dir->path() / "package", package);
    }
    static void TearDownTestSuite() {
        trusted.reset();
        other.reset();
        dir.reset();
    }

    static minisign::PublicKey trusted_key() {
        auto key = minisign::parse_public_key_setting(trusted->pubkey_setting());
        EXPECT_TRUE(key.ok()) << key.error().text;
        return *key;
    }

    static inline std::unique_ptr<TempDir> dir;
    static inline std::unique_ptr<SigningKey> trusted;
    static inline std::unique_ptr<SigningKey> other;
    static inline std::string package;
};

TEST_F(Minisign, VerifiesTheToolsSignaturesAndRejectsEveryAlteration) {
    const auto key = trusted_key();
    const auto file = dir->path() / "package";
    const std::string good = trusted->sign(file);
    const std::string legacy = trusted->sign(file, true);
    const std::string foreign = other->sign(file);

    // The other key's signature under our key id: only the Ed25519 check itself can catch it.
    auto relabelled = lines_of(foreign);
    std::string raw = unbase64(relabelled[1]);
    const std::string our_id = unbase64(lines_of(good)[1]).substr(2, 8);
    raw.replace(2, 8, our_id);
    relabelled[1] = base64(raw);

    auto forged_comment = lines_of(good);
    forged_comment[2] = "trusted comment: version 9.9.9, approved";

    struct Row {
        const char* name;
        std::string signature;
        std::string message;
        std::string expect;  // empty: verifies
    };
    const std::vector<Row> rows = {
        {"prehashed", good, package, ""},
        {"legacy", legacy, package, ""},
        {"crlf line ends",
         [&] {
             std::string crlf;
             for (const auto& line : lines_of(good)) crlf += line + "\r\n";
             return crlf;
         }(),
         package, ""},
        {"tampered package", good, package + "x", "Package signature does not verify"},
        {"tampered package, legacy", legacy, "y" + package, "Package signature does not verify"},
        {"truncated package", good, package.substr(0, 100), "Package signature does not verify"},
        {"other key", foreign, package, "Package signature was made by another key"},
        {"other key relabelled", join_lines(relabelled), package,
         "Package signature does not verify"},
        {"forged trusted comment", join_lines(forged_comment), package,
         "Package signature's trusted comment does not verify"},
        {"not a signature", "hello\n", package,
         "Invalid package signature: not a minisign signature file"},
        {"empty signature", "", package,
         "Invalid package signature: not a minisign signature file"},
    };
    for (const auto& row : rows) {
        const auto result = minisign::verify(key, row.message, row.signature);
        EXPECT_EQ(result.ok() ? "" : result.error().text, row.expect) << row.name;
    }
}

TEST_F(Minisign, PublicKeySettingMustBeAnEd25519KeyFile) {
    const std::string file = unbase64(trusted->pubkey_setting());
    auto lines = lines_of(file);
    std::string raw = unbase64(lines[1]);
    raw[1] = 'X';
    lines[1] = base64(raw);

    const std::vector<std::pair<std::string, std::string>> rows = {
        {"not base64 at all!", "Invalid update public key: not Base64"},
        {base64("just one line\n"), "Invalid update public key: not a minisign public-key file"},
        {base64(lines_of(file)[0] + "\nAAAA\n"), "Invalid update public key: bad key line"},
        {base64(join_lines(lines)), "Invalid update public key: not an Ed25519 key"},
    };
    for (const auto& [setting, expect] : rows) {
        const auto key = minisign::parse_public_key_setting(setting);
        ASSERT_FALSE(key.ok()) << expect;
        EXPECT_EQ(key.error().text, expect);
    }
    EXPECT_TRUE(minisign::parse_public_key_setting(trusted->pubkey_setting()).ok());
}

}  // namespace
}  // namespace kelo

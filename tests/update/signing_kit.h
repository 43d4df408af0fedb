#pragma once
// Test material made fresh for each run with the system's minisign tool: temporary folders,
// key pairs without passwords, and signatures of files, so the verifier is checked against the
// tool's real output rather than against our own idea of the format.

#include <sodium.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/temp_dir.h"

namespace kelo::testing {

// An executable script at `path` (its folder made first), as an installed program would be.
inline void write_program(const std::filesystem::path& path, const std::string& script) {
    std::filesystem::create_directories(path.parent_path());
    write_file(path, script);
    std::filesystem::permissions(path, std::filesystem::perms(0755));
}

inline void run_tool(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        throw std::runtime_error("command failed: " + command);
    }
}

// A single-quoted shell word; the test's own paths hold no quote, but stay safe anyway.
inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A key pair in a temporary folder of its own, removed with the key.
class SigningKey {
  public:
    SigningKey()
        : public_file_(folder_.path() / "key.pub"), secret_file_(folder_.path() / "key.sec") {
        run_tool("minisign -G -W -f -p " + quoted(public_file_) + " -s " + quoted(secret_file_));
    }

    // The form the updater is configured with: Base64 of the whole public-key file.
    std::string pubkey_setting() const {
        const std::string file = read_file(public_file_);
        std::string out(sodium_base64_encoded_len(file.size(), sodium_base64_VARIANT_ORIGINAL),
                        '\0');
        sodium_bin2base64(out.data(), out.size(),
                          reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                          sodium_base64_VARIANT_ORIGINAL);
        out.resize(out.size() - 1);  // the terminating zero
        return out;
    }

    // The signature file's text for `file`; `legacy` asks for the older unhashed form.
    std::string sign(const std::filesystem::path& file, bool legacy = false,
                     const std::string& trusted_comment = "kelo test package") const {
        const auto signature = file.string() + ".minisig";
        run_tool("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(secret_file_) +
                 " -m " + quoted(file) + " -x " + quoted(signature) + " -t " +
                 quoted(trusted_comment));
        return read_file(signature);
    }

  private:
    TempDir folder_;
    std::filesystem::path public_file_;
    std::filesystem::path secret_file_;
};

}  // namespace kelo::testing

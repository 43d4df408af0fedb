#pragma once
// A fresh, empty XDG_CONFIG_HOME for one test, removed afterwards; the previous value of the
// variable comes back when the test ends. Tests that touch the application directory derive
// from this fixture so no test ever sees another test's stores or the user's own.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace kelo::testing {

class TempConfigHome : public ::testing::Test {
public:
    TempConfigHome() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kelo-test-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        root = pattern;
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) previous_ = old;
        ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        app_dir = root / "pub.kelo.client";
    }

    ~TempConfigHome() override {
        if (previous_) {
            ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        std::error_code ignored;  // a leftover temporary folder harms no later test
        std::filesystem::remove_all(root, ignored);
    }

    // Writes `content` as the whole file, creating its folder.
    static void write_file(const std::filesystem::path& path, const std::string& content) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    }

    static std::string read_file(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path root;     // the XDG_CONFIG_HOME of this test
    std::filesystem::path app_dir;  // the application directory inside it (not created)

private:
    std::optional<std::string> previous_;
};

}  // namespace kelo::testing

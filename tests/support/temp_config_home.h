#pragma once
// A fresh, empty XDG_CONFIG_HOME for one test, removed afterwards; the previous value of the
// variable comes back when the test ends. Tests that touch the application directory derive
// from this fixture so no test ever sees another test's stores or the user's own.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace kelo::testing {

class TempConfigHome : public ::testing::Test {
    TempDir folder_;  // first: the paths below are made from it

  public:
    const std::filesystem::path root = folder_.path();  // the XDG_CONFIG_HOME of this test
    // The application directory inside it (not created).
    const std::filesystem::path app_dir = root / "pub.kelo.client";

    TempConfigHome() {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) previous_ = old;
        ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    }

    ~TempConfigHome() override {
        if (previous_) {
            ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }

    static void write_file(const std::filesystem::path& path, const std::string& content) {
        testing::write_file(path, content);
    }
    static std::string read_file(const std::filesystem::path& path) {
        return testing::read_file(path);
    }

  private:
    std::optional<std::string> previous_;
};

}  // namespace kelo::testing

/*
 * Works out the application directory from the environment on each call, and keeps one small text
 * file in it. Only app_data_dir creates the directory, so write_current_user has no effect until
 * the directory exists.
 */
#include "store/app_dirs.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "store/text_file.h"

namespace kelo {
namespace {

constexpr const char* APP_IDENTIFIER = "pub.kelo.client";
constexpr const char* CURRENT_USER_FILE = "current-user";

Result<std::filesystem::path> resolve_app_dir() {
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    // An unset, empty or relative value falls through to HOME: with HOME=/home/u the result is
    // /home/u/.config/pub.kelo.client.
    if (config_home && std::filesystem::path(config_home).is_absolute()) {
        return std::filesystem::path(config_home) / APP_IDENTIFIER;
    }
    const char* home = std::getenv("HOME");
    if (!home || !*home) return fail("unknown path: no home directory and no XDG_CONFIG_HOME");
    return std::filesystem::path(home) / ".config" / APP_IDENTIFIER;
}

}  // namespace

Result<std::filesystem::path> app_data_dir() {
    auto dir = resolve_app_dir();
    if (!dir) return dir;
    std::error_code error;
    std::filesystem::create_directories(*dir, error);
    // A directory that exists already sets no error, so repeated calls succeed.
    if (error) return fail(error.message());
    return dir;
}

std::optional<std::string> read_current_user() {
    auto dir = resolve_app_dir();
    if (!dir) return std::nullopt;
    auto text = read_trimmed_text(*dir / CURRENT_USER_FILE);
    // An empty file counts as no user, so callers never get an empty id.
    if (!text || text->empty()) return std::nullopt;
    return std::move(*text);
}

void write_current_user(const std::string& uid) {
    auto dir = resolve_app_dir();
    if (!dir) return;  // ignored by design, see the header
    std::ofstream file(*dir / CURRENT_USER_FILE, std::ios::binary | std::ios::trunc);
    file << uid;  // a failed write is ignored by design, see the header
}

}  // namespace kelo

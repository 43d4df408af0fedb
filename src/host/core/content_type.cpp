/*
 * Maps a path to a content type by the text after its last dot, ignoring case and falling back to
 * a generic binary type.
 */
#include "host/core/content_type.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace kelo {
namespace {

struct TypeByExtension {
    std::string_view extension;
    std::string_view type;
};

// The page's own files and what the media cache holds (pictures, voice, files).
constexpr TypeByExtension TYPES[] = {
    {"html", "text/html"},      {"js", "text/javascript"},    {"mjs", "text/javascript"},
    {"css", "text/css"},        {"json", "application/json"}, {"svg", "image/svg+xml"},
    {"png", "image/png"},       {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},       {"webp", "image/webp"},       {"ico", "image/x-icon"},
    {"bmp", "image/bmp"},       {"woff", "font/woff"},        {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},        {"wasm", "application/wasm"}, {"txt", "text/plain"},
    {"mp3", "audio/mpeg"},      {"ogg", "audio/ogg"},         {"oga", "audio/ogg"},
    {"opus", "audio/ogg"},      {"wav", "audio/wav"},         {"m4a", "audio/mp4"},
    {"aac", "audio/aac"},       {"webm", "video/webm"},       {"mp4", "video/mp4"},
    {"pdf", "application/pdf"},
};

}  // namespace

std::string_view content_type_for(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // A dot before the last slash belongs to a folder name: in "/a.b/file" the dot is at 2 and the
    // slash at 4, so the file has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return "application/octet-stream";
    }
    std::string extension;
    for (char c : path.substr(dot + 1)) {
        // std::tolower is undefined for negative values other than EOF, hence the cast for bytes
        // above 127.
        extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The match is exact, so table entries must be lower case. A path ending in a dot gives an
    // empty extension, which matches no entry.
    const auto* hit = std::ranges::find(TYPES, extension, &TypeByExtension::extension);
    return hit == std::end(TYPES) ? "application/octet-stream" : hit->type;
}

}  // namespace kelo

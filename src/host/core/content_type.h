#pragma once
// The content type of an answer, chosen by the file's extension.

#include <string_view>

namespace kelo {

// "application/octet-stream" for an extension not in the table.
std::string_view content_type_for(std::string_view path);

}  // namespace kelo

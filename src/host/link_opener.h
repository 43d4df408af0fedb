#pragma once
// Hands an outside address to the system's default handler (mail client, browser, dialler).

#include <string>

namespace kelo {

// Main thread. A failure (no handler for the scheme) is dropped: the page cannot act on it.
void open_outside(const std::string& uri);

}  // namespace kelo

#pragma once
// The start-up error that the page asks for with `boot_error`: written at most once, by the
// setup step's in-memory fallback, and never cleared.

#include <mutex>
#include <optional>
#include <string>

namespace kelo {

class BootErrorCell {
public:
    // Keeps the first text; later texts are dropped.
    void set(const std::string& text);
    std::optional<std::string> get() const;

private:
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
};

// The process-wide cell.
BootErrorCell& boot_error_cell();

void set_boot_error(const std::string& text);
std::optional<std::string> boot_error_text();

}  // namespace kelo

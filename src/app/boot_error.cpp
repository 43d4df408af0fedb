#include "app/boot_error.h"

namespace kelo {

void BootErrorCell::set(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (!text_) text_ = text;
}

std::optional<std::string> BootErrorCell::get() const {
    std::lock_guard lock(mutex_);
    return text_;
}

BootErrorCell& boot_error_cell() {
    static BootErrorCell cell;
    return cell;
}

void set_boot_error(const std::string& text) {
    boot_error_cell().set(text);
}

std::optional<std::string> boot_error_text() {
    return boot_error_cell().get();
}

}  // namespace kelo

#include "platform/rfc3339.h"

#include <array>
#include <cstdio>

namespace kelo {
namespace {

// ".ddd", ".dddddd" or ".ddddddddd", the shortest that keeps every non-zero digit; nothing for
// a whole second.
std::string fraction(long long nanos) {
    if (nanos == 0) return {};
    struct Form {
        long long unit;
        int digits;
    };
    constexpr std::array<Form, 3> FORMS = {{{1'000'000, 3}, {1'000, 6}, {1, 9}}};
    for (const Form& form : FORMS) {
        if (nanos % form.unit != 0) continue;
        char text[16];
        std::snprintf(text, sizeof text, ".%0*lld", form.digits, nanos / form.unit);
        return text;
    }
    return {};  // not reached: every count of nanoseconds is a multiple of 1
}

}  // namespace

std::string rfc3339_utc(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // Whole seconds toward zero first, then the borrow: flooring straight to a day or a second
    // would step below the earliest time the clock holds and overflow its count.
    const system_clock::duration since_epoch = time.time_since_epoch();
    seconds whole = duration_cast<seconds>(since_epoch);
    auto rest = since_epoch - whole;
    if (rest < rest.zero()) {
        whole -= 1s;
        rest += 1s;
    }
    const sys_days day = floor<days>(sys_seconds(whole));
    const year_month_day date{day};
    const hh_mm_ss clock{sys_seconds(whole) - day};

    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text + fraction(floor<nanoseconds>(rest).count()) + "+00:00";
}

}  // namespace kelo

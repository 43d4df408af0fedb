#pragma once
// The application handle that command bodies and background tasks receive: the published store
// and the desktop ports. The host builds it once, after the setup step has published DbState.

#include <string>

#include "platform/json.h"
#include "platform/ports.h"
#include "store/db_state.h"

namespace kelo {

struct App {
    DbState& db;
    EventSink& events;
    Notifier& notifier;
    WindowFocus& window;

    void emit(const std::string& event, const Json& payload = nullptr) const {
        events.emit(event, payload);
    }
};

}  // namespace kelo

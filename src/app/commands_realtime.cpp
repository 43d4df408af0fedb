#include "app/command_groups.h"
#include "realtime/ws_loop.h"

namespace kelo {

std::vector<Command> realtime_commands() {
    return {
        {"start_ws", Runs::Call,
         [](App& app, const Args&) {
             (void)start_ws(app);  // the generation is the task's own business
             return answer_null();
         }},
        {"stop_ws", Runs::Call,
         [](App&, const Args&) {
             stop_ws();
             return answer_null();
         }},
    };
}

}  // namespace kelo

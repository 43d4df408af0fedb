#include "app/command_groups.h"
#include "service/sync_pass.h"

namespace kelo {
namespace {

CommandResult sync_all(App& app) {
    const Status pass = run_sync(app);
    if (!pass) return reject(pass.error().text);
    return answer_null();
}

}  // namespace

std::vector<Command> service_commands() {
    return {
        {"sync_all", Runs::Task, [](App& app, const Args&) { return sync_all(app); }},
    };
}

}  // namespace kelo

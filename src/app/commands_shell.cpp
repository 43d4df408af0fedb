#include "app/boot_error.h"
#include "app/command_groups.h"
#include "store/kv_commands.h"
#include "store/user_switch.h"

namespace kelo {

std::vector<Command> shell_commands() {
    return {
        {"kv_get", Runs::Call,
         [](App& app, const Args& a) {
             const std::string key = a.text("key");
             return text_or_null(kv_get(app.db, key));
         }},
        {"kv_set", Runs::Call,
         [](App& app, const Args& a) {
             const std::string key = a.text("key");
             const std::string value = a.text("value");
             return null_or_rejection(kv_set(app.db, key, value));
         }},
        {"use_user", Runs::Call,
         [](App& app, const Args& a) {
             const std::string uid = a.text("uid");
             return null_or_rejection(use_user(app.db, uid));
         }},
        {"boot_error", Runs::Call,
         [](App&, const Args&) { return text_or_null(boot_error_text()); }},
        {"logout", Runs::Task,
         [](App& app, const Args&) {
             logout(app.db);
             return answer_null();
         }},
    };
}

}  // namespace kelo

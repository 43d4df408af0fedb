#include "app/commands_update.h"

#include "app/command_groups.h"
#include "service/rest.h"

namespace kelo {
namespace {

Result<Updater> make_updater(Result<UpdaterConfig> config) {
    if (!config) return config.failure();
    return Updater::create(std::move(*config));
}

}  // namespace

// Each command builds its own updater and runs its own check, so an earlier check never
// decides what a later update installs.
CommandResult check_update(Result<UpdaterConfig> config) {
    auto updater = make_updater(std::move(config));
    if (!updater) return reject(updater.error().chain());
    auto offer = updater->check();
    if (!offer) return reject(offer.error().chain());
    if (!*offer) return answer(Json{{"available", false}});
    return answer(
        Json{{"available", true}, {"notes", (*offer)->notes}, {"version", (*offer)->version}});
}

CommandResult do_update(Result<UpdaterConfig> config) {
    auto updater = make_updater(std::move(config));
    if (!updater) return reject(updater.error().chain());
    auto offer = updater->check();
    if (!offer) return reject(offer.error().chain());
    if (!*offer) return reject(std::string("当前已是最新版本"));
    auto installed = updater->download_and_install(**offer);
    if (!installed) return reject(installed.error().chain());
    return reject(updater->restart().chain());
}

std::vector<Command> update_commands() {
    return {
        {"check_update", Runs::Task,
         [](App&, const Args&) {
             return check_update(compiled_in_updater_config(service_base()));
         }},
        {"do_update", Runs::Task,
         [](App&, const Args&) { return do_update(compiled_in_updater_config(service_base())); }},
    };
}

}  // namespace kelo

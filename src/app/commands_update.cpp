#include "app/commands_update.h"

#include "app/command_groups.h"
#include "service/rest.h"

namespace kelo {
namespace {

// Each command builds its own updater and runs its own check, so an earlier check never
// decides what a later update installs.
Result<std::optional<UpdateOffer>> fresh_check(Result<UpdaterConfig> config,
                                               std::optional<Updater>& updater) {
    if (!config) return config.failure();
    auto created = Updater::create(std::move(*config));
    if (!created) return created.failure();
    updater.emplace(std::move(*created));
    return updater->check();
}

}  // namespace

CommandResult check_update(Result<UpdaterConfig> config) {
    std::optional<Updater> updater;
    auto offer = fresh_check(std::move(config), updater);
    if (!offer) return reject(offer.error().chain());
    if (!*offer) return answer(Json{{"available", false}});
    return answer(
        Json{{"available", true}, {"notes", (*offer)->notes}, {"version", (*offer)->version}});
}

CommandResult do_update(Result<UpdaterConfig> config) {
    std::optional<Updater> updater;
    auto offer = fresh_check(std::move(config), updater);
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

#pragma once
// The updater: asks the update endpoint about the running version, downloads an offered
// package, checks its signature with the configured key, installs it over the program and
// starts the new program.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/result.h"
#include "update/dotted_version.h"
#include "update/minisign.h"
#include "update/update_manifest.h"

namespace kelo {

struct UpdaterConfig {
    std::string endpoint;           // the manifest's address, without a query
    std::string pubkey;             // Base64 of a minisign public-key file
    std::string version;            // the running version, dotted numbers
    std::string platform;           // sent to the endpoint so it can pick the right package
    std::filesystem::path program;  // the installed program that an update replaces
    // Starts `program` in place of this process; returns only on failure.
    std::function<Error(const std::filesystem::path&)> restart;
};

// The updater of this build: the endpoint "/api/app/version" of the service at `service_base`,
// the compiled-in key and version, the running program and a restart that replaces the
// process. Fails when the running program cannot be located.
Result<UpdaterConfig> compiled_in_updater_config(const std::string& service_base);

class Updater {
  public:
    // Fails with the reason when the configuration is unusable (bad key, version or paths).
    static Result<Updater> create(UpdaterConfig config);

    // None when nothing newer is offered.
    Result<std::optional<UpdateOffer>> check() const;

    // Downloads the package, verifies it and installs it; the program is untouched unless
    // every step before the final rename has succeeded.
    Status download_and_install(const UpdateOffer& offer) const;

    // Returns only when the new program could not be started.
    Error restart() const;

  private:
    Updater(UpdaterConfig config, minisign::PublicKey key, DottedVersion running)
        : config_(std::move(config)), key_(key), running_(std::move(running)) {}

    UpdaterConfig config_;
    minisign::PublicKey key_;
    DottedVersion running_;
};

}  // namespace kelo

#pragma once
// The bodies of check_update and do_update, given the updater's configuration so tests can
// point them at a scripted endpoint and a program of their own.

#include "app/command_result.h"
#include "platform/result.h"
#include "update/updater.h"

namespace kelo {

// Answers {"available": false} or {"available": true, "notes", "version"}.
CommandResult check_update(Result<UpdaterConfig> config);

// Installs an offered update and restarts into it; answers only when something failed.
CommandResult do_update(Result<UpdaterConfig> config);

}  // namespace kelo

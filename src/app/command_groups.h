#pragma once
// Each subsystem lists its commands in a commands_*.cpp file of its own; the dispatcher joins
// the lists into one table.

#include <vector>

#include "app/dispatcher.h"

namespace kelo {

std::vector<Command> shell_commands();     // kv_get, kv_set, use_user, boot_error, logout
std::vector<Command> store_commands();     // local lists, search, history, favourites
std::vector<Command> media_commands();     // download_media ... clear_media_cache
std::vector<Command> service_commands();   // sync_all, sending, message actions, flags, requests
std::vector<Command> realtime_commands();  // start_ws, stop_ws
std::vector<Command> ai_commands();        // ai_config_get ... ai_test
std::vector<Command> update_commands();    // check_update, do_update

}  // namespace kelo

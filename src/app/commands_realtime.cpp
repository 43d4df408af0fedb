#include "app/command_groups.h"

namespace kelo {

std::vector<Command> realtime_commands() { return {}; }

}  // namespace kelo

#include "app/command_groups.h"

namespace kelo {

std::vector<Command> update_commands() { return {}; }

}  // namespace kelo

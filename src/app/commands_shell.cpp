#include "app/command_groups.h"

namespace kelo {

std::vector<Command> shell_commands() { return {}; }

}  // namespace kelo

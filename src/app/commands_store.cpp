#include "app/command_groups.h"

namespace kelo {

std::vector<Command> store_commands() { return {}; }

}  // namespace kelo

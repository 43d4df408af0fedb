#include "app/command_groups.h"

namespace kelo {

std::vector<Command> ai_commands() { return {}; }

}  // namespace kelo

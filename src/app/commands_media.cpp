#include "app/command_groups.h"

namespace kelo {

std::vector<Command> media_commands() { return {}; }

}  // namespace kelo

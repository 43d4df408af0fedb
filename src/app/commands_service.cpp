#include "app/command_groups.h"

namespace kelo {

std::vector<Command> service_commands() { return {}; }

}  // namespace kelo

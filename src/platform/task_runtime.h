#pragma once
// Detached background tasks that may block (network, sleeps). Every task gets a thread of its
// own, so a task stuck on the network never delays another task or a command.

#include <functional>

namespace kelo {

void spawn_task(std::function<void()> task);

}  // namespace kelo

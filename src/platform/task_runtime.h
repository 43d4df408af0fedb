#pragma once
// Detached background tasks that may block (network, sleeps). Every task gets a thread of its
// own, so a task stuck on the network never delays another task or a command.

#include <cstddef>
#include <functional>

namespace kelo {

void spawn_task(std::function<void()> task);

// How many spawned tasks have not ended yet. A task counts from the call that spawns it until
// its function has returned and what it captured is destroyed, so once this is zero only the
// exits of finished threads may still be under way. Work that must see the process at rest (a
// fuzz run between two inputs) waits for it.
std::size_t unfinished_tasks();

}  // namespace kelo

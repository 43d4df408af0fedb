#pragma once

namespace kelo {

// The program: builds the context, opens the window, runs the setup step and the main loop.
// Returns the process's exit status once the window is closed or the tray's "quit" is chosen.
int run();

}  // namespace kelo

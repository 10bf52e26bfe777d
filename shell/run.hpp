#pragma once

namespace varnel::shell {

// Starts the application: builds the configuration on its own thread, opens the window and runs
// the event loop until the window closes. Ends the process with status 101 on a start-up failure.
void run();

}  // namespace varnel::shell

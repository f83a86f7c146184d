#pragma once

namespace tovra {
// The program: start-up, then the event loop until the last window is gone. Returns the exit code.
int run(int argc, char** argv);
}  // namespace tovra

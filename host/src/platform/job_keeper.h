#pragma once
// Where the keeper program of child-process jobs is.
#include <string>

namespace tovra::platform {

// The program set with use_job_keeper, else the first of: beside the running executable (a build
// folder), and the executable's libexec folder (an install). Neither found: the first, whose start
// then fails with the system's "not found" (so does an empty text).
std::string job_keeper_program();

}  // namespace tovra::platform

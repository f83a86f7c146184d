#pragma once
// The table of running streamed questions, which lets the page cancel one by its request id.
#include <string>
#include <sys/types.h>

#include "app/managed_state.h"

namespace tovra {

// Lists a started run (replacing an entry of the same id).
void list_ask_run(AskRuns& runs, const std::string& req_id, pid_t job);
// Unlists an ended run and forgets its cancel; true when it had been cancelled.
bool unlist_ask_run(AskRuns& runs, const std::string& req_id);
// Stops every process of a listed run's job; false when no run with that id is running.
bool claude_ask_cancel(AskRuns& runs, const std::string& req_id);

}  // namespace tovra

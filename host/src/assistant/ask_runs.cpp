#include "assistant/ask_runs.h"

#include <optional>

#include "platform/process.h"

namespace tovra {

void list_ask_run(AskRuns& runs, const std::string& req_id, pid_t job) {
  runs.pids.with([&](auto& pids) { pids[req_id] = job; });
}

bool unlist_ask_run(AskRuns& runs, const std::string& req_id) {
  runs.pids.with([&](auto& pids) { pids.erase(req_id); });
  return runs.cancelled.with([&](auto& cancelled) { return cancelled.erase(req_id) > 0; });
}

bool claude_ask_cancel(AskRuns& runs, const std::string& req_id) {
  auto job = runs.pids.with([&](auto& pids) -> std::optional<pid_t> {
    auto it = pids.find(req_id);
    if (it == pids.end()) return std::nullopt;
    return it->second;
  });
  if (!job) return false;
  runs.cancelled.with([&](auto& cancelled) { cancelled.insert(req_id); });
  // Signalled only while the run still lists this job: a run unlists its job before releasing
  // its id, so the id cannot have passed to another process.
  const bool signalled = runs.pids.with([&](auto& pids) {
    auto it = pids.find(req_id);
    if (it == pids.end() || it->second != *job) return false;
    platform::end_job(*job);
    return true;
  });
  if (signalled) return true;
  // The run ended in between and answers as it would have; no cancel is left behind.
  runs.cancelled.with([&](auto& cancelled) { cancelled.erase(req_id); });
  return false;
}

}  // namespace tovra

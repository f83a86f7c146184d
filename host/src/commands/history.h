#pragma once
// Version history of documents: whole copies of a document as it was on disk, kept in its history
// folder with an index, at most 50 of them.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "commands/history_dir.h"
#include "commands/history_index.h"

namespace tovra {

inline constexpr std::uint64_t kHistoryMaxBytes = 2'097'152;
inline constexpr std::size_t kHistoryMaxVersions = 50;

// Serialises every read-modify-write of every history folder. A std::mutex is never left
// poisoned: a holder that fails part way releases it with its guard.
extern std::mutex HISTORY_LOCK;

// What the commands take from outside: the clock of the entries and their file names, and the
// local application-data folder of the documents in an assistant's folder.
struct HistoryEnv {
  MillisClock now;
  LocalDataRoot local_data;
};
const HistoryEnv& system_history_env();

// The new entry, or nothing when the file is too large or unchanged since the last version.
Result<std::optional<HistEntry>> history_snapshot(const std::string& path, const std::string& origin,
                                                  const HistoryEnv& env = system_history_env());
Result<std::vector<HistEntry>> history_list(const std::string& path, const HistoryEnv& env = system_history_env());
Result<std::string> history_read(const std::string& path, const std::string& name,
                                 const HistoryEnv& env = system_history_env());
Status history_clear(const std::string& path, const HistoryEnv& env = system_history_env());

}  // namespace tovra

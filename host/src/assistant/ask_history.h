#pragma once
// ask_history.json: every window's assistant conversations in one file, merged under one lock so
// that no window overwrites another's newer copy and a file of unexpected shape is never replaced.
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace tovra {

inline constexpr const char* kAskHistoryFile = "ask_history.json";

struct AskHistoryChanges {
  std::vector<Json> upserts;
  std::vector<std::string> deletes;
  std::uint64_t max = 0;
};

// The stored value as it is, or null when there is none to read.
Json ask_history_load();

// A text that changes whenever the file is replaced or written (every save renames a new file onto
// it), so a window can tell that what it loaded is still what the file holds without reading the
// whole file again. Empty when there is no file.
std::string ask_history_stamp();

// What one save wrote, and the file's stamps (ask_history_stamp) just before it was read and just
// after the new file took its place, both taken while the lock was held.
struct AskHistorySaved {
  Json content;  // {conversations, v}
  std::string before;
  std::string after;
};

// Reads, merges and rewrites the file while holding lock.
Result<AskHistorySaved> ask_history_apply(std::mutex& lock, const AskHistoryChanges& changes);

// What a window is told after its save: the ids in the file's order and the stored copies of the
// conversations it sent, not the whole history. With the stamps it can tell whether the file held
// exactly what it had read before, and so rebuild the new list itself.
Json ask_history_save_answer(const AskHistorySaved& saved, const AskHistoryChanges& changes);

// Pure parts of the merge, kept apart for the tests.
// The conversation's `updated`, or the empty text when it has none.
std::string updated_key(const Json& conversation);
// The stored conversations without those listed in deletes and those without an id.
std::vector<Json> apply_deletes(const Json& stored, const std::vector<std::string>& deletes);
// One conversation as two windows wrote it: the fields of the later copy, the messages of both.
Json merged_copies(const Json& stored, const Json& upsert);
std::vector<Json> merge_conversations(const Json& stored, const AskHistoryChanges& changes);

}  // namespace tovra

#pragma once
// Letting the `claude` tool edit a document after a backup beside it: the review prompt goes on
// standard input, a fixed instruction on the command line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"

namespace tovra {

inline constexpr const char* kFixInstruction =
    "You are a Markdown proofreader. Strictly follow the review instructions provided on standard input, "
    "edit the target file accordingly, and save it. Only modify what the instructions specify.";
inline constexpr const char* kBackupFolderName = ".tovra-backups";

struct FixResult {
  std::string text;   // the tool's reply
  std::string model;  // the model that did most of the work, or ""
};

// The stem of the file name, "-", millis, "." and its extension ("file" and "md" when missing).
std::string backup_file_name(const std::string& path, std::uint64_t millis);
// The tool's arguments for a fix run, in their order.
std::vector<std::string> fix_file_args(const std::optional<std::string>& effort);

Result<FixResult> claude_fix_file(const std::string& path, const std::string& prompt,
                                  const std::optional<std::string>& effort, const MillisClock& clock);

}  // namespace tovra

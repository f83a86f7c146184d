/*
 * Extends an argument list the caller has already begun, leaving its earlier entries alone and
 * adding each value as a separate element right after its flag.
 */
#include "assistant/ask_folder_args.h"

#include "assistant/claude_values.h"
#include "base/text_util.h"

namespace tovra {

void append_folder_args(std::vector<std::string>& args, const std::vector<std::string>& add_dirs,
                        const std::optional<std::string>& resume) {
  for (const auto& dir : add_dirs) {
    if (is_all_unicode_space(dir)) continue;
    args.push_back("--add-dir");
    args.push_back(dir);
  }
  if (resume && is_plain_session_id(*resume)) {
    args.push_back("--resume");
    args.push_back(*resume);
  }
}

}  // namespace tovra

#pragma once
// The tail of a question's arguments that both kinds of question share: the added folders and the
// conversation to continue.
#include <optional>
#include <string>
#include <vector>

namespace tovra {

// "--add-dir" for each folder that is not blank, in order; then "--resume" with the conversation id
// when it is a plain one (anything else would reach the tool as an option of its own).
void append_folder_args(std::vector<std::string>& args, const std::vector<std::string>& add_dirs,
                        const std::optional<std::string>& resume);

}  // namespace tovra

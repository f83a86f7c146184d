#pragma once
// The arguments of the page interface's own operations (dialogs, clipboard, the calling window),
// checked as strictly as a command's: page code may pass anything.
#include <optional>
#include <string>
#include <vector>

#include "app/args.h"

namespace tovra {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenDialogOptions {
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> default_path;  // a folder to start in, or a file to select
  std::vector<DialogFilter> filters;
};

// The operation's named arguments; refused, naming the operation, when one has the wrong type, and
// for an operation the page may not call (moving, sizing, showing and minimising windows).
Result<Args> take_operation_args(const std::string& op, const OJson& args);

// dialog.open's options from its taken arguments.
Result<OpenDialogOptions> open_dialog_options(const Args& args);

}  // namespace tovra

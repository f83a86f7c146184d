#pragma once
// Where the web processes' extension is: a folder of its own, found from the executable's own place,
// "web-extensions" beside it in the build folder, or the installed program's folder under its
// library folder. The engine loads every shared object in the folder it is given into the web
// process, so the folder is never one a document or the working folder could name or fill: never a
// relative path, never a link, never one that others than its owner (the user or the system) may
// write to.
#include <filesystem>
#include <optional>
#include <string>

namespace tovra::gtk {

// For an executable in `program_folder`; nothing when no such folder is there or it fails a check.
std::optional<std::string> web_extension_folder_of(const std::filesystem::path& program_folder);
// For the running executable.
std::optional<std::string> web_extension_folder();

}  // namespace tovra::gtk

#pragma once
// File lists on the system clipboard, so files copied in the tree paste in the file manager and
// the other way round.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/clipboard_files.h"

namespace tovra {

inline constexpr std::chrono::milliseconds kClipboardWait{2000};

// "file://" and the absolute path, every byte but unreserved ones and "/" percent-encoded.
std::string file_uri(std::string_view path);
// The path of a local file URI ("file:///…" or "file://localhost/…"); nothing for other schemes,
// other hosts and broken escapes. A name that is not UTF-8 comes back with U+FFFD in its place.
std::optional<std::string> path_of_file_uri(std::string_view uri);

// "copy", then one URI a line.
std::string copied_files_text(const std::vector<std::string>& paths);
// One URI a line, each ended by CRLF.
std::string uri_list_text(const std::vector<std::string>& paths);
// The local paths of either format; comment lines, other schemes and broken entries are left out.
// The copied-files text's first line ("copy" or "cut") is not a path; a cut from another program
// therefore pastes as a copy.
std::vector<std::string> paths_of_copied_files(std::string_view text);
std::vector<std::string> paths_of_uri_list(std::string_view text);

// The copied-files list when it holds a path, else the URI list; [] when the clipboard does not
// answer within `wait`.
std::vector<std::string> clipboard_read_files(platform::ClipboardFiles& clipboard,
                                              std::chrono::milliseconds wait = kClipboardWait);
Status clipboard_write_files(platform::ClipboardFiles& clipboard, const std::vector<std::string>& paths,
                             std::chrono::milliseconds wait = kClipboardWait);

}  // namespace tovra

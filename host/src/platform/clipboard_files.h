#pragma once
// The system clipboard's file lists, in the two formats file managers exchange. The shell answers
// later, on any thread; callers decide how long to wait.
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"

namespace tovra::platform {

// The clipboard's file-list texts as they stand: x-special/gnome-copied-files ("copy" or "cut",
// then one URI a line) and text/uri-list. Absent when the clipboard does not offer the format.
struct ClipboardFileTexts {
  std::optional<std::string> copied_files;
  std::optional<std::string> uri_list;
};

class ClipboardFiles {
 public:
  virtual ~ClipboardFiles() = default;
  // Reads both formats; `done` runs once.
  virtual void read(std::function<void(ClipboardFileTexts)> done) = 0;
  // Offers both formats, and again the text the clipboard held, since taking the clipboard over
  // replaces everything on it; `done` runs once, with the failure's detail.
  virtual void write(ClipboardFileTexts texts, std::function<void(Status)> done) = 0;
};

}  // namespace tovra::platform

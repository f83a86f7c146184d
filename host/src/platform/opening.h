#pragma once
// Handing things to the desktop: web and mail addresses to their default handler, files and folders
// to the default application of their content type, and a file to the file manager to be shown
// selected. The decisions about what may be handed over are the callers'; this only asks and does.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tovra::platform {

// What the system knows about an existing path (links followed).
struct FileFacts {
  bool is_dir = false;
  bool executable = false;           // a regular file with an execute bit set for anyone
  std::string content_type;          // from the name and, where that is unsure, the content
  bool type_can_be_executable = false;  // the system would run a file of this type (binaries, scripts, text)
};

// The host of an address as the system's URI parser reads it, percent escapes decoded.
struct UrlHost {
  std::string host;  // empty when the address names none
  bool ip_literal = false;
};

class Opening {
 public:
  virtual ~Opening() = default;
  // Facts of an absolute path that exists; nothing when the system cannot tell.
  virtual std::optional<FileFacts> inspect(const std::string& absolute_path) = 0;
  // Whether `type` is `base` or derives from it in the system's type database.
  virtual bool type_is_a(const std::string& type, const std::string& base) = 0;
  // Gives the address, exactly as received, to the default handler of its scheme.
  virtual Status open_uri(const std::string& uri) = 0;
  // Opens an absolute path with the default application for `content_type`.
  virtual Status open_with_default(const std::string& absolute_path, const std::string& content_type) = 0;
  // Asks the desktop's file manager to show the file selected in its folder.
  virtual Status show_item(const std::string& absolute_path) = 0;
};

// The desktop this program runs on.
Opening& system_opening();

// The host of a hierarchical address; nothing when the address does not parse or a percent escape
// in its host is broken.
std::optional<UrlHost> parse_url_host(std::string_view url);

}  // namespace tovra::platform

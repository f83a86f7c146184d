#pragma once
// The media type a file is served with, by its extension. Both the page's own files and the
// user's local files are answered with "nosniff", so this table decides alone what the web view
// does with a file: an unknown type is offered as bytes, never guessed to be a page or a script.
#include <string_view>

namespace tovra {

inline constexpr std::string_view kDefaultMediaType = "application/octet-stream";

// The extension is matched ignoring letter case; a name without one, or a dot-file such as
// ".png", gets kDefaultMediaType.
std::string_view media_type_for(std::string_view path);

// Whether the web view would run scripts of a file served with this type when a frame or window
// reaches it directly (HTML and SVG documents), rather than showing it as a picture or media.
bool runs_as_document(std::string_view media_type);

}  // namespace tovra

#pragma once
// Which addresses a window's web view may load. The top frame only ever shows the program's own
// page; frames inside it (the PDF viewer, the HTML preview) load local files and documents made by
// the page's own code.
#include <string_view>

namespace tovra {

inline constexpr std::string_view kProgramPageUrl = "tovra://localhost/index.html";

// What started a navigation: a user's click on a link, a form, the engine's history, a reload, or
// the page's own code.
enum class NavigationCause { Link, Form, BackForward, Reload, Other };

// The program's page itself, with or without a fragment.
bool is_program_page(std::string_view uri);

// The engine does not say which frame a navigation is for, so an address only a frame may show is
// allowed only when the page's own code asked for it, never from a click, a form or the history.
bool navigation_allowed(std::string_view uri, NavigationCause cause, std::string_view file_prefix);

}  // namespace tovra

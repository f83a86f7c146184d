/*
 * Judges an address by its text alone: the program's page loads whatever the cause, while
 * local-file, blank, data and blob addresses load only with cause Other.
 */
#include "app/navigation_rule.h"

namespace tovra {
namespace {

bool frame_only_address(std::string_view uri, std::string_view file_prefix) {
  // Every string starts with an empty prefix, so without the first test an empty file_prefix would
  // admit any address.
  return (!file_prefix.empty() && uri.starts_with(file_prefix)) || uri == "about:blank" || uri == "about:srcdoc" ||
         uri.starts_with("data:") || uri.starts_with("blob:");
}

}  // namespace

bool is_program_page(std::string_view uri) {
  if (!uri.starts_with(kProgramPageUrl)) return false;
  const std::string_view rest = uri.substr(kProgramPageUrl.size());
  // "index.html#a" passes; "index.html?x" and "index.html5" do not.
  return rest.empty() || rest.front() == '#';
}

bool navigation_allowed(std::string_view uri, NavigationCause cause, std::string_view file_prefix) {
  if (is_program_page(uri)) return true;
  return cause == NavigationCause::Other && frame_only_address(uri, file_prefix);
}

}  // namespace tovra

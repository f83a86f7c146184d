/*
 * Checks page requests in two steps. The operation name is looked up in a fixed table and its
 * arguments are taken by the specs found there; for dialog.open, the taken arguments are then
 * turned into a typed struct, with the checks that the specs cannot express. Failures name the
 * operation, so the page can tell which call was refused.
 */
#include "app/page_operations.h"

#include <map>

namespace tovra {
namespace {

using K = ArgKind;

// This table is also the permission list: a name without an entry is refused, and an empty list
// marks an operation that is permitted but declares no arguments. It is built once, on first use,
// and stays valid until the program ends.
const std::map<std::string, std::vector<ArgSpec>>& operation_table() {
  static const std::map<std::string, std::vector<ArgSpec>> table = {
      // A start folder of null is no start folder, as for the commands' optional arguments.
      {"dialog.open",
       {{"directory", K::OptBoolean}, {"multiple", K::OptBoolean}, {"defaultPath", K::OptText},
        {"filters", K::OptJson}}},
      {"dialog.message", {{"text", K::Text}, {"title", K::OptText}, {"kind", K::OptText}}},
      {"clipboard.writeText", {{"text", K::Text}}},
      {"clipboard.readImage", {}},
      {"window.close", {}},
      {"window.setTitle", {{"title", K::Text}}},
      {"window.setAlwaysOnTop", {{"on", K::Boolean}}},
      {"window.outerPosition", {}},
      {"window.innerSize", {}},
      {"window.scaleFactor", {}},
      {"window.printPdf", {{"name", K::Text}, {"folder", K::OptText}}},
      {"window.collectGarbage", {}},
  };
  return table;
}

std::string subject(const std::string& op) { return "operation `" + op + "`"; }

}  // namespace

Result<Args> take_operation_args(const std::string& op, const OJson& args) {
  const auto& table = operation_table();
  const auto it = table.find(op);
  if (it == table.end()) return fail(subject(op) + " is not permitted");
  // Null options are let through here, so an operation can be called without an options object.
  if (!args.is_null() && !args.is_object()) return fail(subject(op) + ": options must be an object");
  return take_named_args(subject(op), it->second, args);
}

Result<OpenDialogOptions> open_dialog_options(const Args& args) {
  OpenDialogOptions out;
  out.directory = args.opt_boolean("directory").value_or(false);
  out.multiple = args.opt_boolean("multiple").value_or(false);
  out.default_path = args.opt_text("defaultPath");
  // A std::string can hold a NUL, but a C string ends at it: "/a\0b" would be read as "/a", a
  // different path from the one asked for.
  if (out.default_path && out.default_path->find('\0') != std::string::npos) {
    return fail(subject("dialog.open") + ": argument `defaultPath` must not hold a NUL character");
  }
  // An empty path counts as no start folder, just like null.
  if (out.default_path && out.default_path->empty()) out.default_path.reset();
  const OJson& filters = args.json("filters");
  if (filters.is_null()) return out;
  const std::string bad = subject("dialog.open") + ": argument `filters` must be an array of {name, extensions}";
  if (!filters.is_array()) return fail(bad);
  // One malformed entry refuses the whole call; it is not skipped.
  for (const auto& f : filters) {
    if (!f.is_object()) return fail(bad);
    DialogFilter filter;
    const auto name = f.find("name");
    // The name may be missing or null and then stays empty, whereas extensions must be present as
    // an array, though that array may be empty.
    if (name != f.end() && !name->is_null()) {
      if (!name->is_string()) return fail(bad);
      filter.name = name->get<std::string>();
    }
    const auto exts = f.find("extensions");
    if (exts == f.end() || !exts->is_array()) return fail(bad);
    for (const auto& e : *exts) {
      if (!e.is_string()) return fail(bad);
      filter.extensions.push_back(e.get<std::string>());
    }
    out.filters.push_back(std::move(filter));
  }
  return out;
}

}  // namespace tovra

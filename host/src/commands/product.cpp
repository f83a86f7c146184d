/*
 * Parses the configuration text anew on every call and answers from it. product_open_link asks
 * product_link_address for the address of a kind and hands it to the shell; on an error it returns
 * before that. Addresses from the configuration pass through check_product_link, while the fixed
 * ones are returned as they stand.
 */
#include "commands/product.h"

#include "base/identity.h"
#include "base/text_util.h"
#include "commands/opening.h"
#include "platform/url_parts.h"

namespace tovra {
namespace {

// A configured address that is missing or not a text is checked as an empty one, and so refused.
std::string configured_text(const Json& config, const char* section, const char* field) {
  if (!config.is_object() || !config.contains(section)) return "";
  const Json& part = config[section];
  // On a const Json, operator[] must not be given a missing key, so contains is asked first.
  if (!part.is_object() || !part.contains(field) || !part[field].is_string()) return "";
  return part[field].get<std::string>();
}

}  // namespace

Result<Json> load_product_config(std::string_view text) {
  // With exceptions off, a syntax error comes back as a discarded value. Any valid JSON passes,
  // even when it is not an object.
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail(kProductConfigError);
  return value;
}

Result<std::string> check_product_link(std::string_view address) {
  const auto parts = platform::parse_url_parts(address);
  if (address.empty() || !parts) return fail(kLinkUnreadable);
  const bool safe = parts->scheme == "https" && !parts->host.empty() && !parts->has_user && !parts->has_password &&
                    trim_unicode_space(address).size() == address.size() && !has_control_chars(address);
  if (!safe) return fail(kLinkUnsafe);
  return std::string(address);
}

Result<OJson> product_info(std::string_view config_text) {
  auto config = load_product_config(config_text);
  if (!config) return fail(config.error());
  OJson out;
  out["appVersion"] = kVersion;
  out["platform"] = kPlatform;
  out["architecture"] = kArchitecture;
  // This parse may throw, but the same text has already been parsed above, so a syntax error does
  // not get this far.
  out["config"] = OJson::parse(config_text);
  return out;
}

Result<std::string> product_link_address(const std::string& kind, std::string_view config_text) {
  auto config = load_product_config(config_text);
  if (!config) return fail(config.error());
  if (kind == "update") return check_product_link(configured_text(*config, "update", "url"));
  if (kind == "support") return check_product_link(configured_text(*config, "support", "url"));
  if (kind == "claudeSetup") return std::string(kClaudeSetupUrl);
  if (kind == "claudeLogin") return std::string(kClaudeLoginUrl);
  if (kind == "claudePlans") return std::string(kClaudePlansUrl);
  return fail(kLinkUnknownKind);
}

Status product_open_link(platform::Opening& os, const std::string& kind, std::string_view config_text) {
  auto address = product_link_address(kind, config_text);
  if (!address) return fail(address.error());
  return open_url_in_shell(os, *address);
}

}  // namespace tovra

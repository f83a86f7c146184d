#pragma once
// What the help dialog asks of the host: the program's version and system, the product
// configuration, and the outside pages it may open. Nothing here reaches the network by itself;
// a page opens only in the user's browser, on a button press.
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "commands/product_config.h"
#include "platform/opening.h"

namespace tovra {

inline constexpr const char* kProductConfigError = "販売設定を読み込めません。提供元へお問い合わせください。";
inline constexpr const char* kLinkUnreadable = "リンクの設定を確認できません。";
inline constexpr const char* kLinkUnsafe = "安全なリンクを確認できません。";
inline constexpr const char* kLinkUnknownKind = "未対応のリンクです。";

// The outside guides of the `claude` tool, on its vendor's own site.
inline constexpr const char* kClaudeSetupUrl = "https://code.claude.com/docs/ja/overview";
inline constexpr const char* kClaudeLoginUrl = "https://code.claude.com/docs/ja/authentication";
inline constexpr const char* kClaudePlansUrl = "https://claude.com/pricing";

Result<Json> load_product_config(std::string_view text = product_config_text());

// Only an https address with a host and no user name or password, without surrounding blanks or
// control characters; answers it unchanged.
Result<std::string> check_product_link(std::string_view address);

// {appVersion, platform, architecture, config}
Result<OJson> product_info(std::string_view config_text = product_config_text());

// The address for a link kind ("update", "support" from the configuration; the tool's three
// guides fixed), handed to the system's browser.
Result<std::string> product_link_address(const std::string& kind, std::string_view config_text = product_config_text());
Status product_open_link(platform::Opening& os, const std::string& kind,
                         std::string_view config_text = product_config_text());

}  // namespace tovra

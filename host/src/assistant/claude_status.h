#pragma once
// Whether the `claude` tool is installed, which version it is and whether the user is signed in.
// Nothing is cached: every call probes again.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace tovra {

inline constexpr const char* kStateReady = "ready";
inline constexpr const char* kStateMissing = "missing";
inline constexpr const char* kStateSignedOut = "signed_out";
inline constexpr const char* kStateUnavailable = "unavailable";

inline constexpr const char* kMissingMessage =
    "Claude Codeが見つかりません。導入後にTovra2を再起動して再確認してください。";
inline constexpr const char* kUnavailableMessage =
    "状態を確認できませんでした。Claude Codeの起動を確認し、再度お試しください。";
inline constexpr const char* kSignedOutMessage =
    "Claude Codeへのログインが必要です。ログイン後に再確認してください。";
inline constexpr const char* kReadyMessage =
    "Claude Codeのログインを確認しました。AIの実行・利用残量は未確認です。";
inline constexpr const char* kProbeTaskFailedMessage =
    "利用状況を確認できませんでした。しばらくしてから再確認してください。";

struct ClaudeStatus {
  std::string state;
  std::optional<std::string> version;
  std::string message;
};

struct OnboardingStatus {
  std::string app_version;
  std::string platform;
  std::string architecture;
  ClaudeStatus claude;
};

struct CliProbeOutput {
  std::string stdout_bytes;  // at most kProbeOutputCap bytes
  int exit_code = 0;
};

enum class ProbeMode { Version, Auth };

inline constexpr std::size_t kProbeOutputCap = 65'536;
inline constexpr std::chrono::milliseconds kProbeTimeLimit{10'000};

OJson to_json(const ClaudeStatus& status);
OJson to_json(const OnboardingStatus& status);

// The version text of "--version" output ("2.1.3", optionally followed by " (Claude Code)").
std::optional<std::string> parse_cli_version(std::string_view output);
// The `loggedIn` member of "auth status" output; nothing when it is unreadable.
std::optional<bool> parse_logged_in(std::string_view output);
// The status the two probe runs amount to; a run that gave nothing is nullopt.
ClaudeStatus status_from_probes(const std::optional<CliProbeOutput>& version_run,
                                const std::optional<CliProbeOutput>& auth_run);

// Runs the tool hidden in the temporary folder with the mode's arguments, standard input and
// error on the null device. Nothing when it cannot start, fails to read, prints more than the cap
// or outlives the time limit; every process of its job is ended in every case.
std::optional<CliProbeOutput> run_cli_probe(const std::string& program, ProbeMode mode,
                                            std::chrono::milliseconds time_limit = kProbeTimeLimit);
ClaudeStatus probe_claude_status();
OnboardingStatus probe_claude_cli();
// probe_claude_cli on a thread of its own; fails with kProbeTaskFailedMessage when that thread does.
Result<OnboardingStatus> claude_cli_status();

// The commands: the version when ready, else the status's message; the whole onboarding status.
Result<std::string> claude_available();
Result<OJson> onboarding_status();

}  // namespace tovra

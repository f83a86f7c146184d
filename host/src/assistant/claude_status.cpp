/*
 * The tool's state is worked out from up to two short runs of it, one for the version and one for
 * the sign-in. Each run has a reader thread that collects the output while the calling thread
 * watches for the exit, a read failure or the deadline; the two share a ProbeReading. The raw
 * outputs then go through strict parsers, and status_from_probes turns them into a state, where
 * anything unclear becomes "unavailable". The commands at the end run all this on a separate
 * thread and wait for it.
 */
#include "assistant/claude_status.h"

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "base/identity.h"
#include "assistant/claude_locator.h"
#include "base/text_util.h"
#include "base/utf8.h"
#include "platform/process.h"

namespace tovra {
namespace {

constexpr std::string_view kVersionSuffix = " (Claude Code)";
constexpr std::chrono::milliseconds kPollInterval{20};

ClaudeStatus unavailable(std::optional<std::string> version = std::nullopt) {
  return {kStateUnavailable, std::move(version), kUnavailableMessage};
}

// One to six ASCII digits; leading zeros pass.
bool version_part_ok(std::string_view part) {
  if (part.empty() || part.size() > 6) return false;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::vector<std::string> probe_args(ProbeMode mode) {
  if (mode == ProbeMode::Version) return {"--version"};
  return {"auth", "status"};
}

// What the reader thread hands over: the output, or a failure (a read error or too much).
struct ProbeReading {
  // Guards the fields below while the reader thread runs. After the join they are read without it.
  std::mutex lock;
  std::condition_variable changed;
  bool finished = false;
  bool failed = false;
  std::string bytes;
};

void read_probe_output(platform::ChildProcess& child, ProbeReading& reading) {
  // Output is gathered in a local and handed over once at the end, so the lock is never held
  // during a blocking read.
  std::string bytes;
  bool failed = false;
  char buffer[8192];
  for (;;) {
    const long n = child.read_output(buffer, sizeof buffer);
    if (n == 0) break;
    // The sum is tested before the append: exactly 65536 bytes pass and one more fails. The cast
    // is sound because a negative count has already been caught.
    if (n < 0 || bytes.size() + static_cast<std::size_t>(n) > kProbeOutputCap) {
      failed = true;  // stop at once: the run is ended as soon as the failure is seen
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  child.close_output();
  std::lock_guard<std::mutex> hold(reading.lock);
  reading.finished = true;
  reading.failed = failed;
  reading.bytes = std::move(bytes);
  reading.changed.notify_all();
}

}  // namespace

OJson to_json(const ClaudeStatus& s) {
  OJson out = OJson::object();
  out["state"] = s.state;
  out["version"] = s.version ? OJson(*s.version) : OJson(nullptr);
  out["message"] = s.message;
  return out;
}

OJson to_json(const OnboardingStatus& s) {
  OJson out = OJson::object();
  out["appVersion"] = s.app_version;
  out["platform"] = s.platform;
  out["architecture"] = s.architecture;
  out["claude"] = to_json(s.claude);
  return out;
}

std::optional<std::string> parse_cli_version(std::string_view output) {
  if (!is_valid_utf8(output)) return std::nullopt;
  // Trimming comes first, since a trailing newline would hide the suffix: "2.1.3 (Claude Code)\n"
  // becomes "2.1.3".
  std::string_view text = trim_unicode_space(output);
  if (text.ends_with(kVersionSuffix)) text.remove_suffix(kVersionSuffix.size());
  std::size_t parts = 0, start = 0;
  for (;;) {
    const auto dot = text.find('.', start);
    const auto part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (!version_part_ok(part) || ++parts > 3) return std::nullopt;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts != 3) return std::nullopt;
  return std::string(text);
}

std::optional<bool> parse_logged_in(std::string_view output) {
  const Json value = Json::parse(output, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto it = value.find("loggedIn");
  if (it == value.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

ClaudeStatus status_from_probes(const std::optional<CliProbeOutput>& version_run,
                                const std::optional<CliProbeOutput>& auth_run) {
  if (!version_run || version_run->exit_code != 0) return unavailable();
  auto version = parse_cli_version(version_run->stdout_bytes);
  if (!version) return unavailable();
  // From here on the version is known, so it is reported even when the sign-in state is not.
  if (!auth_run) return unavailable(version);
  auto logged_in = parse_logged_in(auth_run->stdout_bytes);
  if (!logged_in) return unavailable(version);
  // The exit code and the JSON must agree. Exit 1 with loggedIn false means signed out, but exit 0
  // with false is a contradiction and ends as unavailable.
  if (auth_run->exit_code == 1 && !*logged_in) return {kStateSignedOut, version, kSignedOutMessage};
  if (auth_run->exit_code == 0 && *logged_in) return {kStateReady, version, kReadyMessage};
  return unavailable(version);
}

std::optional<CliProbeOutput> run_cli_probe(const std::string& program, ProbeMode mode,
                                            std::chrono::milliseconds time_limit) {
  std::error_code ec;
  const auto temp = std::filesystem::temp_directory_path(ec);
  if (ec || !temp.is_absolute()) return std::nullopt;

  platform::SpawnSpec spec;
  spec.program = program;
  spec.args = probe_args(mode);
  spec.cwd = temp.string();
  spec.in = platform::Stdio::Null;  // a tool that waits for input reads its end at once
  spec.out = platform::Stdio::Pipe;
  spec.err = platform::Stdio::Null;
  int error = 0;
  auto child = platform::ChildProcess::spawn(spec, error);
  if (!child) return std::nullopt;

  // The reader thread holds references to this and to the child, so both must outlive it; the join
  // below sees to that.
  ProbeReading reading;
  std::thread reader;
  try {
    reader = std::thread(read_probe_output, std::ref(*child), std::ref(reading));
  } catch (const std::system_error&) {
    return std::nullopt;  // the child's destructor ends its job and reaps it
  }

  // A steady clock keeps the limit unaffected by changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  bool ok = false;
  int exit_code = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(reading.lock);
      if (reading.finished && reading.failed) break;
      if (std::chrono::steady_clock::now() >= deadline) break;
      // Only a failure cuts the wait short. The tool may close its output well before it exits, so
      // a normal end of reading is not enough, and the exit itself is polled for after each
      // interval.
      reading.changed.wait_for(hold, kPollInterval, [&] { return reading.finished && reading.failed; });
      if (reading.finished && reading.failed) break;
    }
    int wait_error = 0;
    auto code = child->exit_code_if_ended(wait_error);
    if (wait_error) break;
    if (code) {
      exit_code = *code;
      ok = true;
      break;
    }
  }
  // Whatever the tool left running in its job goes with it; this also ends the pipe for good.
  child->kill_tree();
  child->reap();
  // The reader returns only at the end of output or on a failure, so joining before the kill could
  // block for as long as some process held the pipe open.
  reader.join();
  // The failure is checked again because the reader may pass the cap after the exit was seen.
  if (!ok || reading.failed) return std::nullopt;
  return CliProbeOutput{std::move(reading.bytes), exit_code};
}

ClaudeStatus probe_claude_status() {
  auto program = find_claude_on_path();
  if (!program) return {kStateMissing, std::nullopt, kMissingMessage};
  auto version_run = run_cli_probe(*program, ProbeMode::Version);
  // The same tests as in status_from_probes, made early so that a tool without a readable version
  // is not run a second time.
  if (!version_run || version_run->exit_code != 0 || !parse_cli_version(version_run->stdout_bytes)) {
    return status_from_probes(version_run, std::nullopt);
  }
  return status_from_probes(version_run, run_cli_probe(*program, ProbeMode::Auth));
}

OnboardingStatus probe_claude_cli() {
  return {kVersion, kPlatform, kArchitecture, probe_claude_status()};
}

Result<OnboardingStatus> claude_cli_status() {
  try {
    // get() rethrows what the probe threw, and async throws when no thread can start; both reach
    // the handler below.
    return std::async(std::launch::async, probe_claude_cli).get();
  } catch (const std::exception&) {
    return fail(kProbeTaskFailedMessage);
  }
}

Result<std::string> claude_available() {
  auto status = claude_cli_status();
  if (!status) return fail(status.error());
  const ClaudeStatus& claude = status->claude;
  if (claude.state != kStateReady) return fail(claude.message);
  // A ready status comes with a version; this guards the dereference below.
  if (!claude.version) return fail(kUnavailableMessage);
  return *claude.version;
}

Result<OJson> onboarding_status() {
  auto status = claude_cli_status();
  if (!status) return fail(status.error());
  return to_json(*status);
}

}  // namespace tovra

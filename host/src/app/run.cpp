#include "app/run.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_config.h"
#include "app/launch_arg.h"
#include "platform/descriptor_limit.h"
#include "platform/process.h"
#include "shell/desktop_shell.h"

namespace tovra {
namespace {

constexpr int kExitShellFailed = 101;
// The keepers' grace for SIGTERM and their passes of SIGKILL, with room for a loaded machine.
constexpr std::chrono::milliseconds kJobsEndLimit{5000};

std::string working_folder() {
  std::vector<char> buf(4096);
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

// Only the first argument is looked at on a first start; a flag gives no launch file.
std::optional<std::string> launch_file_from(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string first = argv[1];
  if (!first.empty() && first[0] == '-') return std::nullopt;
  return resolve_launch_arg(first, working_folder());
}

bool has_flag(int argc, char** argv, const std::string& flag) {
  for (int i = 1; i < argc; ++i) {
    if (flag == argv[i]) return true;
  }
  return false;
}

}  // namespace

int run(int argc, char** argv) {
  platform::raise_descriptor_limit();
  auto launch = launch_file_from(argc, argv);

  // Made before the shell and so destroyed after it: the shell's tasks, which it finishes as it
  // goes, still use the state.
  auto app = std::make_unique<App>();
  auto shell = DesktopShell::create(argc, argv, has_flag(argc, argv, "--automation"));
  if (!shell) return kExitShellFailed;
  if (auto handed_over = shell->hand_over_if_running()) return *handed_over;

  app->state.launch_file.with([&](auto& v) { v = launch; });
  app->shell = shell.get();
  shell->install(*app);

  auto config = build_app_config_on_thread();
  if (!config) {
    std::fprintf(stderr, "tovra2: the application configuration could not be built\n");
    return kExitShellFailed;
  }
  // The shell's windows need a display; without one it cannot be built.
  if (!shell->open_display()) {
    std::fprintf(stderr, "tovra2: no display to show the window on (is DISPLAY set?)\n");
    return kExitShellFailed;
  }
  const int code = shell->run_event_loop(*config);
  // Every tool the program started ends before the program does; their runs then end too.
  platform::end_all_jobs(kJobsEndLimit);
  return code;
}

}  // namespace tovra

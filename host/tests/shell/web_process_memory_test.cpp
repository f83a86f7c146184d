// The web processes' memory checks as the engine took them: it refuses, keeping its default, a
// threshold that is out of order with the others.
#include <gtest/gtest.h>

#include "shell/gtk_shell.h"

namespace tovra::gtk {
namespace {

TEST(WebProcessMemory, TheEngineKeepsTheLevelsAsked) {
  WebKitMemoryPressureSettings* settings = make_web_process_memory_settings();
  const double limit = webkit_memory_pressure_settings_get_memory_limit(settings);
  EXPECT_EQ(limit, kWebProcessMemoryLimitMb);
  // Memory is handed back from a few hundred MB on, well below where compiled script is thrown away.
  EXPECT_NEAR(webkit_memory_pressure_settings_get_conservative_threshold(settings) * limit, kWebProcessReleaseMb, 0.5);
  EXPECT_NEAR(webkit_memory_pressure_settings_get_strict_threshold(settings) * limit, kWebProcessStrictMb, 0.5);
  EXPECT_LT(kWebProcessReleaseMb * 3, kWebProcessStrictMb);
  // Never killed, whatever it holds.
  EXPECT_EQ(webkit_memory_pressure_settings_get_kill_threshold(settings), 0);
  webkit_memory_pressure_settings_free(settings);
}

}  // namespace
}  // namespace tovra::gtk

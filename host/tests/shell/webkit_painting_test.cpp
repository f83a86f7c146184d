// Where GL can only be the software rasterizer, the web processes paint on the CPU.
#include <gtest/gtest.h>

#include "shell/webkit_painting.h"
#include "temp_folder.h"

namespace tovra::gtk {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

TEST(WebPainting, GlIsSoftwareOnlyWithoutARenderNodeOrWhenTheUserSaysSo) {
  struct Case {
    const char* name;
    const char* node;  // a file made in the device folder, or none
    bool folder;
    const char* always_software;
    bool software;
  } cases[] = {
      {"a render node", "renderD128", true, nullptr, false},
      {"only a display card node", "card0", true, nullptr, true},
      {"an empty device folder", nullptr, true, nullptr, true},
      {"no device folder", nullptr, false, nullptr, true},
      {"a render node, software asked for", "renderD128", true, "1", true},
      {"a render node, software turned off", "renderD128", true, "0", false},
      {"a render node, the variable empty", "renderD128", true, "", false},
  };
  for (const auto& c : cases) {
    TempFolder temp;
    const fs::path dri = temp.path() / "dri";
    if (c.folder) fs::create_directory(dri);
    if (c.node) TempFolder::overwrite((dri / c.node).string(), "");
    EXPECT_EQ(gl_is_software_only(dri, c.always_software), c.software) << c.name;
  }
}

}  // namespace
}  // namespace tovra::gtk

/*
 * Covers two independent rules that decide from their arguments alone: which addresses a
 * navigation may go to, and how a stored window placement is brought back onto the monitors at
 * hand. Both tests are tables, so a new case is one more row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/navigation_rule.h"
#include "app/placement_limits.h"

namespace tovra {
namespace {

// The program's page is matched exactly apart from a fragment: "#heading" passes, "?x" does not.
// Content for frames needs the cause Other as well as a fitting address, and the file server's
// address counts with its path prefix, so "/other/" on the same port is refused.
TEST(NavigationRule, TheTopFrameKeepsTheProgramsPage) {
  const std::string files = "http://127.0.0.1:4711/0123abcd/";
  using C = NavigationCause;
  struct Case {
    const char* uri;
    NavigationCause cause;
    bool allowed;
  } cases[] = {
      {"tovra://localhost/index.html", C::Other, true},
      {"tovra://localhost/index.html#heading", C::Link, true},
      {"tovra://localhost/index.html", C::Reload, true},
      // A document's relative link, clicked with the middle button or through the engine's menu.
      {"tovra://localhost/other.md", C::Link, false},
      {"tovra://localhost/index.html?x", C::Other, false},
      {"tovra://localhost/other.md", C::Other, false},
      {"https://example.com/", C::Link, false},
      {"file:///etc/passwd", C::Other, false},
      // What frames show, when the page's own code puts it there; never from a click or the history.
      {"http://127.0.0.1:4711/0123abcd/home/a.pdf", C::Other, true},
      {"about:srcdoc", C::Other, true},
      {"blob:tovra://localhost/1234", C::Other, true},
      {"http://127.0.0.1:4711/0123abcd/home/a.pdf", C::Link, false},
      {"about:blank", C::BackForward, false},
      {"data:text/html,x", C::Form, false},
      {"http://127.0.0.1:4711/other/", C::Other, false},
  };
  for (const auto& c : cases) EXPECT_EQ(navigation_allowed(c.uri, c.cause, files), c.allowed) << c.uri;
}

// Positions are physical pixels and sizes logical ones, so a size is multiplied by the scale
// before it is compared with an area. On the second monitor 2560 by 1400 physical pixels hold 1280
// by 700 logical ones. The size is limited first, then the position: 800 wide at x 1500 would end
// at 2300, so x becomes 1600 - 800 = 800.
TEST(PlacementLimits, StoredGeometryIsMadeReachableBeforeUse) {
  // Two monitors side by side; the second at scale 2 (its rectangle in physical pixels).
  const std::vector<WorkArea> areas = {{{0, 0, 1600, 860}, 1}, {{1600, 0, 4160, 1400}, 2}};
  // Each field that is not a finite number is dropped by itself; the y and height beside it are
  // kept.
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    WindowPlacement wanted, expected;
  } cases[] = {
      {"fits: kept", {100, 50, 1000, 700}, {100, 50, 1000, 700}},
      {"huge size: the work area", {0, 0, 1e8, 1e8}, {0, 0, 1600, 860}},
      {"too small: the minimum", {10, 10, 20, 5}, {10, 10, 480, 360}},
      {"far right: on the nearest monitor", {50000, 10, 800, 600}, {4160 - 1600, 10, 800, 600}},
      {"far left and up: on the first", {-50000, -50000, 800, 600}, {0, 0, 800, 600}},
      {"hanging off the edge: pulled in", {1500, 800, 800, 600}, {800, 260, 800, 600}},
      {"on the scaled monitor: logical sizes", {2000, 100, 3000, 3000}, {1600, 0, 1280, 700}},
      {"not numbers: absent", {NAN, 10, inf, 600}, {std::nullopt, 10, std::nullopt, 600}},
      {"size only", {std::nullopt, std::nullopt, 9000, 100}, {std::nullopt, std::nullopt, 1600, 360}},
  };
  for (const auto& c : cases) {
    // The last two arguments are the smallest width and height, which also raise a size stored
    // without a position.
    const WindowPlacement got = limit_placement(c.wanted, areas, 480, 360);
    EXPECT_EQ(got.x, c.expected.x) << c.name;
    EXPECT_EQ(got.y, c.expected.y) << c.name;
    EXPECT_EQ(got.width, c.expected.width) << c.name;
    EXPECT_EQ(got.height, c.expected.height) << c.name;
  }
  // Without monitor information only the minimum applies.
  EXPECT_EQ(limit_placement({0, 0, 100, 100}, {}, 480, 360).width, 480);
}

}  // namespace
}  // namespace tovra

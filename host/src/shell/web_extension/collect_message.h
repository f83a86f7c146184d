#pragma once
// The one message the host sends to the web process's extension (web_extension/collector.cpp):
// collect the page's script heap now. The reply, of the same name, says it has been done.

namespace tovra::gtk {

inline constexpr char kCollectGarbageMessage[] = "tovra2.collect-garbage";

}  // namespace tovra::gtk

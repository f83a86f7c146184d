#pragma once
// The roots the breadcrumb offers to browse from.
#include <string>
#include <vector>

namespace tovra::platform {

// "/" first, then the mount points of the volumes a user browses (removable media, network shares,
// data disks), in byte order; never the system's own mounts. Mount points that are not folders
// now are left out.
std::vector<std::string> list_drives();

}  // namespace tovra::platform

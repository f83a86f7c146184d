#pragma once
// The desktop's trash: items moved there can be restored by the user.
#include <string>

#include "base/result.h"

namespace tovra::platform {

class Trash {
 public:
  virtual ~Trash() = default;
  // Moves the item itself (a link, not what it points at) to the trash of its volume. Never
  // deletes instead: a volume without a trash fails, with the reason in Japanese as the text.
  virtual Status move_to_trash(const std::string& absolute_path) = 0;
};

// The freedesktop trash of this desktop.
Trash& system_trash();

}  // namespace tovra::platform

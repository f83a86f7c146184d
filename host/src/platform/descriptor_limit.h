#pragma once
// The number of files and sockets the process may hold open at once. The default soft limit is
// low (often 1,024) while the hard one allows far more; documents being saved, the web view's
// pipes and the local-file server's connections all draw on it, and running out fails saves.
// The program waits on descriptors through poll-based main loops only, never select(), so a
// larger limit is safe.
#include <cstdint>

namespace tovra::platform {

// Raises the soft limit to the hard one; the soft limit that holds afterwards.
std::uint64_t raise_descriptor_limit();

}  // namespace tovra::platform

#pragma once
// Two copies of one assistant conversation's messages, written by different windows, made into
// one. Each window appends its exchanges to its own copy, so neither copy need be a later version
// of the other, and taking either whole would lose what only the other holds.
#include "base/json.h"

namespace tovra {

// The messages of both lists, each once, keeping the order of each list. A message is the same one
// in both when its role, creation time and text are (a recorded message is never changed); one
// repeated within a list stays repeated. Where the lists part after a shared message, the two runs
// are interleaved by creation time, the stored run first on ties and where a time is missing.
// A value that is not a list counts as no messages.
Json merge_messages(const Json& stored, const Json& incoming);

}  // namespace tovra

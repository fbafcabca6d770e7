#pragma once
// The store's file holds one JSON object whose member order matters (members already in the
// file keep their place, new keys go at the end). Common JSON libraries sort or hash their
// keys, so the store reads and writes that one object itself.

#include "text.h"

#include <optional>
#include <utility>
#include <vector>

namespace velmora::store {

// Members in file order; a member whose value is not a text has no value.
using JsonMembers = std::vector<std::pair<Text, std::optional<Text>>>;

// Parses an RFC 8259 JSON text that must be one object. A repeated name keeps its first
// place and takes its last value. Throws std::runtime_error for anything else.
JsonMembers parseJsonObject(std::u16string_view text);

// Compact JSON object of text members, in the given order.
Text encodeJsonObject(const std::vector<std::pair<Text, Text>> &members);

} // namespace velmora::store

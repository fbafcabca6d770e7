#pragma once
// The store's file holds one JSON object whose member order matters (members already in the
// file keep their place, new keys go at the end). QJsonObject sorts its keys, so the store
// reads and writes that one object itself.

#include <QString>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace velmora::secure_storage {

// Members in file order; a member whose value is not a text has no value.
using JsonMembers = std::vector<std::pair<QString, std::optional<QString>>>;

// Parses an RFC 8259 JSON text that must be one object. A repeated name keeps its first
// place and takes its last value. Throws std::runtime_error for anything else.
JsonMembers parseJsonObject(QStringView text);

// Compact JSON object of text members, in the given order.
QString encodeJsonObject(const std::vector<std::pair<QString, QString>> &members);

} // namespace velmora::secure_storage

#pragma once
// Result sets as JSON Lines: per set a {"columns":[...]} line, then one array per row.

#include "mysql/mysql_client/result_set.h"

#include <QByteArray>
#include <QJsonValue>

namespace velmora::tools {

// NULL as null, text as a string, bytes as {"base64":"..."}, JSON as its parsed value.
QJsonValue jsonOfValue(const QVariant &value);

// Every set of the chain; an EmptyResultSet gives nothing.
QByteArray jsonLines(const IResultSet &first);

} // namespace velmora::tools

#pragma once
// Builds SQL text from values that come from outside (an HN typed by the operator): the
// value becomes a single-quoted MySQL string literal that cannot end early.

#include <QString>

namespace velmora {

// 'text' with quotes, backslash, NUL, \n, \r and Ctrl-Z escaped. Safe for connections
// whose character set is utf8mb4 (the only one this client sets).
QString mysqlStringLiteral(const QString &text);

} // namespace velmora

#pragma once
// Builds SQL text from values that come from outside (an HN typed by the operator): the
// value becomes a single-quoted MySQL string literal that cannot end early.

#include <QString>

namespace velmora {

// How the server reads a backslash inside a quoted string: as an escape (the default), or
// as itself when its sql_mode has NO_BACKSLASH_ESCAPES. MySQLConnection::stringLiteral
// follows what the server reports.
enum class SqlLiteralMode { backslashEscapes, noBackslashEscapes };

// 'text' as a literal the server reads back unchanged: with backslash escapes, quotes,
// backslash, NUL, \n, \r and Ctrl-Z are escaped; without, a quote is doubled and nothing
// else changes. Safe for connections whose character set is utf8mb4 (the only one this
// client sets).
QString mysqlStringLiteral(const QString &text, SqlLiteralMode mode);

} // namespace velmora

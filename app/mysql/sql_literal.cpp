/*
 * Builds the quoted literal in one pass over the text, escaping by the given mode; the mode must
 * match the server's sql_mode, or backslashes and quotes are misread.
 */
#include "mysql/sql_literal.h"

namespace velmora {

QString mysqlStringLiteral(const QString &text, SqlLiteralMode mode)
{
    QString out;
    // Eight covers both quotes and six added characters; beyond that the string grows.
    out.reserve(text.size() + 8);
    out += QLatin1Char('\'');
    if (mode == SqlLiteralMode::noBackslashEscapes) {
        for (const QChar ch : text) {
            // With the extra quote, O'Neil becomes 'O''Neil'.
            if (ch == QLatin1Char('\''))
                out += QLatin1Char('\'');
            out += ch;
        }
        out += QLatin1Char('\'');
        return out;
    }
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case 0x00:
            out += QLatin1String("\\0");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case 0x1A:
            out += QLatin1String("\\Z");
            break;
        // Left single, a backslash at the end of the text would escape the closing quote.
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\'':
            out += QLatin1String("\\'");
            break;
        case '"':
            out += QLatin1String("\\\"");
            break;
        default:
            out += ch;
            break;
        }
    }
    out += QLatin1Char('\'');
    return out;
}

} // namespace velmora

/*
 * Builds the display text of the MySQL errors by putting the class name before the message.
 */
#include "mysql/exception.h"

#include <utility>

namespace velmora {

QString MySQLClientException::text() const
{
    return QStringLiteral("MySQLClientException: ") + message();
}

QString MySQLProtocolException::text() const
{
    return QStringLiteral("MySQLProtocolException: ") + message();
}

MySQLServerException::MySQLServerException(QString message, int errorCode)
    : MySQLException(std::move(message))
    , m_errorCode(errorCode)
{
}

QString MySQLServerException::text() const
{
    // The code is filled in before the message is appended, so a "%1" inside the message stays as
    // it is.
    return QStringLiteral("MySQLServerException [%1]: ").arg(m_errorCode) + message();
}

} // namespace velmora

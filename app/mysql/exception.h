#pragma once
// Errors raised by the MySQL client. The general errors it also raises (format, range,
// time-out, socket, ...) and exceptionText() live in support/errors.h.

#include "support/errors.h"

namespace velmora {

class MySQLException : public VelmoraError {
public:
    using VelmoraError::VelmoraError;
};

class MySQLClientException : public MySQLException {
public:
    using MySQLException::MySQLException;
    QString text() const override;
};

class MySQLProtocolException : public MySQLClientException {
public:
    using MySQLClientException::MySQLClientException;
    QString text() const override;
};

class MySQLServerException : public MySQLException {
public:
    MySQLServerException(QString message, int errorCode);
    int errorCode() const noexcept { return m_errorCode; }
    QString text() const override;

private:
    int m_errorCode;
};

} // namespace velmora

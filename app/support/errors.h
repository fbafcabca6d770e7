#pragma once
// The errors every layer raises (format, range, time-out, socket, unimplemented, absent
// value) and their common base. Every class has a text form; exceptionText() gives it for
// anything a screen or a tool catches, whichever layer threw it.

#include <QByteArray>
#include <QString>

#include <exception>

namespace velmora {

// Base of every error of ours: a message and a text form for the operator.
class VelmoraError : public std::exception {
public:
    explicit VelmoraError(QString message);
    const QString &message() const noexcept { return m_message; }
    virtual QString text() const = 0;
    const char *what() const noexcept override;

private:
    QString m_message;
    mutable QByteArray m_what;
};

// Malformed input, such as bytes that are not valid UTF-8.
class FormatException : public VelmoraError {
public:
    using VelmoraError::VelmoraError;
    QString text() const override;
};

// A read past the end of a buffer, or an index outside a sequence.
class RangeError : public VelmoraError {
public:
    using VelmoraError::VelmoraError;
    QString text() const override;
};

// A wait that passed its limit.
class TimeoutException : public VelmoraError {
public:
    using VelmoraError::VelmoraError;
    QString text() const override;
};

// A socket that could not be opened or that failed while in use.
class SocketException : public VelmoraError {
public:
    using VelmoraError::VelmoraError;
    QString text() const override;
};

// An operation that this system deliberately does not provide.
class UnimplementedError : public VelmoraError {
public:
    using VelmoraError::VelmoraError;
    QString text() const override;
};

// A value that was needed but is absent.
class AbsentValueError : public VelmoraError {
public:
    using VelmoraError::VelmoraError;
    QString text() const override;
};

// The text form of any caught exception, as screens and tools show it.
QString exceptionText(std::exception_ptr error);

} // namespace velmora

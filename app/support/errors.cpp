/*
 * Turns errors into readable text. The error classes put their own name before the stored message,
 * what() serves that text as UTF-8, and exceptionText() gets a text out of any captured exception.
 */
#include "support/errors.h"

#include <new>
#include <utility>

namespace velmora {

VelmoraError::VelmoraError(QString message) : m_message(std::move(message))
{
}

const char *VelmoraError::what() const noexcept
{
    try {
        // Kept in the object after the first call, because the returned pointer has to stay valid
        // once this function returns.
        if (m_what.isEmpty())
            m_what = text().toUtf8();
        return m_what.constData();
    } catch (...) {
        return "velmora error";
    }
}

QString FormatException::text() const
{
    return QStringLiteral("FormatException: ") + message();
}
QString RangeError::text() const
{
    return QStringLiteral("RangeError: ") + message();
}
QString TimeoutException::text() const
{
    return QStringLiteral("TimeoutException: ") + message();
}
QString SocketException::text() const
{
    return QStringLiteral("SocketException: ") + message();
}
QString UnimplementedError::text() const
{
    return QStringLiteral("UnimplementedError: ") + message();
}
QString AbsentValueError::text() const
{
    return QStringLiteral("AbsentValueError: ") + message();
}

QString exceptionText(std::exception_ptr error)
{
    // Rethrowing a null pointer is undefined, so no error gives an empty text.
    if (!error)
        return QString();
    try {
        // VelmoraError and bad_alloc are caught ahead of std::exception, their base, which would
        // otherwise take them.
        std::rethrow_exception(error);
    } catch (const VelmoraError &e) {
        return e.text();
    } catch (const std::bad_alloc &) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace velmora

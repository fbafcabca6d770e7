#include "mysql/mysql_client/socket_error_text.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <windows.h>
#endif

namespace velmora {

#ifdef Q_OS_WIN
namespace {

// The failures a client socket meets, in the words Linux uses for the same failure. Wine has
// no message text for most Winsock codes, and a Windows in another language would give the
// desk a sentence that no failure rule recognises.
struct WinsockText {
    int code;
    const char *text;
};
constexpr WinsockText winsockTexts[] = {
    {WSAECONNREFUSED, "Connection refused"},
    {WSAECONNRESET, "Connection reset by peer"},
    {WSAECONNABORTED, "Software caused connection abort"},
    {WSAETIMEDOUT, "Connection timed out"},
    {WSAENETUNREACH, "Network is unreachable"},
    {WSAEHOSTUNREACH, "No route to host"},
    {WSAENETDOWN, "Network is down"},
    {WSAENETRESET, "Network dropped connection on reset"},
    {WSAEHOSTDOWN, "Host is down"},
    {WSAENOTCONN, "Transport endpoint is not connected"},
    {WSAESHUTDOWN, "Cannot send after transport endpoint shutdown"},
    {WSAEADDRNOTAVAIL, "Cannot assign requested address"},
    {WSAEADDRINUSE, "Address already in use"},
    {WSAEAFNOSUPPORT, "Address family not supported by protocol"},
    {WSAEACCES, "Permission denied"},
    {WSAENOBUFS, "No buffer space available"},
    {WSAEMFILE, "Too many open files"},
    {WSAEMSGSIZE, "Message too long"},
    {WSANOTINITIALISED, "Windows Sockets not initialised"},
};

QString systemMessage(int code)
{
    wchar_t *buffer = nullptr;
    // MAX_WIDTH_MASK: one line, without the line break the message table ends with.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                        nullptr, DWORD(code), 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    QString text = length ? QString::fromWCharArray(buffer, int(length)).trimmed() : QString();
    LocalFree(buffer);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

} // namespace

QString socketErrorText(int code)
{
    for (const WinsockText &known : winsockTexts) {
        if (known.code == code)
            return QString::fromLatin1(known.text);
    }
    const QString text = systemMessage(code);
    if (!text.isEmpty())
        return text;
    return QStringLiteral("Windows Sockets error %1").arg(code);
}
#else
QString socketErrorText(int code)
{
    return qt_error_string(code);
}
#endif

} // namespace velmora

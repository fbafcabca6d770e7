// The words a failed socket call gives, which the desk shows after its own sentence and reads
// to tell a time-out from an unreachable server: the same failure reads the same on Linux and
// on Windows (where Wine has no text for most Winsock codes).

#include "mysql/mysql_client/socket_error_text.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <cerrno>
#endif

using velmora::socketErrorText;

TEST(SocketErrorText, ClientFailuresReadAlikeOnBothSystems)
{
    struct Case {
        int code;
        const char *text;
    };
#ifdef _WIN32
#define VELMORA_SOCKET_CODE(posix, winsock) winsock
#else
#define VELMORA_SOCKET_CODE(posix, winsock) posix
#endif
    const Case cases[] = {
        {VELMORA_SOCKET_CODE(ECONNREFUSED, WSAECONNREFUSED), "Connection refused"},
        {VELMORA_SOCKET_CODE(ECONNRESET, WSAECONNRESET), "Connection reset by peer"},
        {VELMORA_SOCKET_CODE(ECONNABORTED, WSAECONNABORTED), "Software caused connection abort"},
        {VELMORA_SOCKET_CODE(ETIMEDOUT, WSAETIMEDOUT), "Connection timed out"},
        {VELMORA_SOCKET_CODE(ENETUNREACH, WSAENETUNREACH), "Network is unreachable"},
        {VELMORA_SOCKET_CODE(EHOSTUNREACH, WSAEHOSTUNREACH), "No route to host"},
        {VELMORA_SOCKET_CODE(ENETDOWN, WSAENETDOWN), "Network is down"},
        {VELMORA_SOCKET_CODE(EHOSTDOWN, WSAEHOSTDOWN), "Host is down"},
        {VELMORA_SOCKET_CODE(ENOTCONN, WSAENOTCONN), "Transport endpoint is not connected"},
        {VELMORA_SOCKET_CODE(EADDRNOTAVAIL, WSAEADDRNOTAVAIL), "Cannot assign requested address"},
        {VELMORA_SOCKET_CODE(ENOBUFS, WSAENOBUFS), "No buffer space available"},
        {VELMORA_SOCKET_CODE(EMFILE, WSAEMFILE), "Too many open files"},
    };
#undef VELMORA_SOCKET_CODE
    for (const Case &c : cases)
        EXPECT_EQ(socketErrorText(c.code), QString::fromLatin1(c.text)) << c.code;
}

#ifdef _WIN32
TEST(SocketErrorText, OtherCodesTakeTheSystemsMessageOrTheirNumber)
{
    // A code with a message: one line, no line break or full stop at its end.
    const QString known = socketErrorText(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(known.isEmpty());
    EXPECT_FALSE(known.contains(QLatin1Char('\n')) || known.contains(QLatin1Char('\r'))) << known.toStdString();
    EXPECT_FALSE(known.endsWith(QLatin1Char('.'))) << known.toStdString();
    EXPECT_FALSE(known.startsWith(QLatin1String("Windows Sockets error"))) << known.toStdString();
    // A code nothing knows still says which failure it was.
    EXPECT_EQ(socketErrorText(54321), QStringLiteral("Windows Sockets error 54321"));
}
#endif

#include "desk/upload_client.h"

#include <QCoreApplication>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <memory>

#ifdef Q_OS_LINUX
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <cstdlib>
#endif

namespace velmora {

UploadStatusException::UploadStatusException(int status)
    : UploadException("the upload service answered with status " + std::to_string(status))
    , m_status(status)
{
}

MissingSettingException::MissingSettingException(const QString &setting)
    : MissingSettingException(setting, QStringLiteral("is not configured"))
{
}

MissingSettingException::MissingSettingException(const QString &setting, const QString &why)
    : UploadException(QStringLiteral("the application setting %1 %2").arg(setting, why).toStdString())
    , m_setting(setting)
{
}

// ---- multipart form -------------------------------------------------------------------

QByteArray MultipartForm::randomBoundary()
{
    quint32 words[4];
    QRandomGenerator::global()->fillRange(words);
    return "velmora-" + QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
}

namespace {

// A name or file name inside a quoted header parameter: quotes and line breaks are
// percent-encoded as browsers do, so a value can never end the header early.
QByteArray quotedParameter(const QString &text)
{
    QByteArray out = text.toUtf8();
    out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + out + '"';
}

} // namespace

// ---- Nagle's algorithm on the upload's connection ----------------------------------------

namespace {

// Qt's HTTP/1 connections keep Nagle's algorithm on and offer no way to turn it off. The body
// goes out in 16 KB writes; the last piece, smaller than a segment, is then held until the
// service acknowledges the one before, and a service that delays its acknowledgements (40 ms
// on Linux, 200 ms on Windows) holds the whole upload that long. Here the option is set on the
// process's TCP connections to the service's port once the request is under way: that is the
// one socket Qt opened for it (another connection to the same port loses nothing by sending
// without delay). Where the process's sockets cannot be listed this does nothing.
void sendWithoutDelayTo(quint16 port)
{
#ifdef Q_OS_LINUX
    DIR *fds = ::opendir("/proc/self/fd");
    if (!fds)
        return;
    while (const dirent *e = ::readdir(fds)) {
        char *end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || fd == ::dirfd(fds))
            continue;
        struct stat st;
        if (::fstat(int(fd), &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        int type = 0;
        socklen_t typeLength = sizeof type;
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        if (::getsockopt(int(fd), SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM
            || ::getpeername(int(fd), reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0)
            continue;
        quint16 peerPort = 0;
        if (peer.ss_family == AF_INET)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in &>(peer).sin_port);
        else if (peer.ss_family == AF_INET6)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in6 &>(peer).sin6_port);
        else
            continue;
        if (peerPort != port)
            continue;
        const int on = 1;
        ::setsockopt(int(fd), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ::closedir(fds);
#else
    Q_UNUSED(port);
#endif
}

} // namespace

MultipartForm::MultipartForm()
    : m_boundary(randomBoundary())
{
}

MultipartForm::MultipartForm(QByteArray boundary)
    : m_boundary(std::move(boundary))
    , m_fixedBoundary(true)
{
}

void MultipartForm::addField(const QString &name, const QString &value)
{
    m_parts.append(Part{name, {}, {}, value.toUtf8()});
}

void MultipartForm::addFile(const QString &name, const QString &fileName, const QByteArray &contentType,
                            QByteArray content)
{
    m_parts.append(Part{name, fileName, contentType, std::move(content)});
}

MultipartForm::Encoded MultipartForm::encode() const
{
    QByteArray boundary = m_boundary;
    const auto collides = [&](const QByteArray &b) {
        for (const Part &part : m_parts) {
            if (part.content.contains(b))
                return true;
        }
        return false;
    };
    while (collides(boundary)) {
        if (m_fixedBoundary)
            throw std::invalid_argument("the multipart boundary occurs in the form's content");
        boundary = randomBoundary();
    }

    qsizetype size = boundary.size() + 6;
    for (const Part &part : m_parts)
        size += part.content.size() + part.name.size() + part.fileName.size() + boundary.size() + 128;

    QByteArray body;
    body.reserve(size);
    for (const Part &part : m_parts) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=" + quotedParameter(part.name);
        if (!part.contentType.isEmpty()) {
            body += "; filename=" + quotedParameter(part.fileName);
            body += "\r\nContent-Type: " + part.contentType;
        }
        body += "\r\n\r\n";
        body += part.content;
        body += "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return {"multipart/form-data; boundary=" + boundary, body};
}

// ---- HTTP client -----------------------------------------------------------------------

HttpClient::HttpClient(QUrl baseUrl, HttpTimeouts timeouts, QObject *parent)
    : QObject(parent)
    , m_baseUrl(std::move(baseUrl))
    , m_timeouts(timeouts)
    , m_network(new QNetworkAccessManager(this))
{
    // Our own limits below replace Qt's inactivity limit, which would also cut a slow send.
    m_network->setTransferTimeout(0);
}

HttpClient::~HttpClient() = default;

QCoro::Task<int> HttpClient::post(QString path, MultipartForm form, UploadProgressCallback progress)
{
    QUrl url = m_baseUrl;
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);

    // One prepared body. Qt hands any body (a byte array, a device or a QHttpMultiPart alike)
    // from this thread to its HTTP thread 16 KB per round trip between the two; on a fast link
    // those round trips, not the network, set the pace.
    MultipartForm::Encoded encoded = form.encode();
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, encoded.contentType);
    request.setHeader(QNetworkRequest::ContentLengthHeader, encoded.body.size());
    // The form carries the API key: it goes to the configured address and nowhere else.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(0);

    const auto deleteLater = [](QNetworkReply *r) { r->deleteLater(); };
    std::unique_ptr<QNetworkReply, decltype(deleteLater)> reply(m_network->post(request, encoded.body),
                                                                 deleteLater);
    encoded.body.clear();

    // One timer serves both limits; the lambdas below are tied to it, so they go with it.
    QTimer limit;
    limit.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&limit, &QTimer::timeout, reply.get(), [&timedOut, r = reply.get()] {
        timedOut = true;
        // Not from inside the timer's own signal: the abort resumes this coroutine, which
        // then destroys the timer.
        QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    limit.start(m_timeouts.connect);

    const auto receiving = [&limit, this] { limit.start(m_timeouts.receive); };
    const quint16 port = quint16(url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
    bool underWay = false;
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &limit,
                     [&limit, &progress, &receiving, &underWay, port](qint64 sent, qint64 total) {
                         // The first report comes once the connection is up and the first
                         // piece of the body is written, long before its last piece.
                         if (!underWay && sent > 0) {
                             underWay = true;
                             sendWithoutDelayTo(port);
                         }
                         if (total > 0 && sent >= total)
                             receiving();
                         else if (sent > 0)
                             limit.stop();
                         if (progress && total > 0)
                             progress(sent, total);
                     });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &limit, receiving);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &limit, [&receiving, r = reply.get()] {
        r->skip(r->bytesAvailable()); // only the status is used
        receiving();
    });

    if (!reply->isFinished())
        co_await qCoro(reply.get(), &QNetworkReply::finished);
    limit.stop();

    if (timedOut)
        throw UploadTimeoutException("the upload service did not answer in time");
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0)
        throw UploadException(("the upload failed: " + reply->errorString()).toStdString());
    if (status < 200 || status > 299)
        throw UploadStatusException(status);
    co_return status;
}

// ---- settings ---------------------------------------------------------------------------

UploadSettings UploadSettings::check(const std::optional<QString> &serviceBase, const std::optional<QString> &apiKey)
{
    const QString baseName = QStringLiteral("uploadServiceBase");
    if (!serviceBase)
        throw MissingSettingException(baseName);
    const QUrl url(*serviceBase, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw MissingSettingException(baseName, QStringLiteral("is not an http or https address"));
    if (url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        throw MissingSettingException(
            baseName, QStringLiteral("may hold only a scheme, a host, a port and a path, no query, fragment or user"));
    if (!apiKey)
        throw MissingSettingException(QStringLiteral("uploadApiKey"));
    return {url, *apiKey};
}

// ---- Api ------------------------------------------------------------------------------

QString Api::uploadTimestamp(const QDateTime &localTime)
{
    return QLocale::c().toString(localTime.toLocalTime(), QStringLiteral("yyyyMMddHHmmss"));
}

QString Api::kilobytesText(qint64 bytes)
{
    return QString::number((bytes * 2 + 1024) / 2048);
}

UploadProgressText Api::progressText(qint64 sent, qint64 total)
{
    // Hundredths of a percent in integers, so that halves round up exactly.
    const qint64 hundredths = total > 0 ? (sent * 20000 + total) / (total * 2) : 0;
    const QString percent = QStringLiteral("%1.%2")
                                .arg(hundredths / 100)
                                .arg(hundredths % 100, 2, 10, QLatin1Char('0'));
    const QString totalKb = kilobytesText(total);
    return {QStringLiteral("%1 KB จาก %2 KB - %3 %").arg(kilobytesText(sent), totalKb, percent),
            static_cast<double>(hundredths) / 10000.0, totalKb};
}

} // namespace velmora

#pragma once
// The HTTP client of the authentication upload, the multipart form it posts, and the
// upload's application settings.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velmora {

class CurlSession;

// Why an upload failed. The text form is what(); it never holds a setting's value.
class UploadException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class UploadTimeoutException : public UploadException {
public:
    using UploadException::UploadException;
};

// The service answered with a status outside 200 to 299.
class UploadStatusException : public UploadException {
public:
    explicit UploadStatusException(int status);
    int status() const { return m_status; }

private:
    int m_status;
};

// An application setting the upload needs is not configured, or not in a usable form. The
// text names the setting, never its value.
class MissingSettingException : public UploadException {
public:
    explicit MissingSettingException(const QString &setting);
    MissingSettingException(const QString &setting, const QString &why);
    const QString &setting() const { return m_setting; }

private:
    QString m_setting;
};

// A multipart/form-data body (RFC 7578) built in memory, so that its bytes and its length
// are known exactly before anything is sent.
class MultipartForm {
public:
    struct Encoded {
        QByteArray contentType; // "multipart/form-data; boundary=..."
        QByteArray body;
    };
    // The same body as pieces in order: the parts' framing, and their contents shared with
    // the form rather than copied.
    struct Pieces {
        QByteArray contentType;
        QList<QByteArray> pieces;
        qsizetype size = 0;
    };

    // A random boundary, replaced by another if it ever occurs in the content.
    MultipartForm();
    static QByteArray randomBoundary();
    // A fixed boundary; encode() throws std::invalid_argument if the content contains it.
    explicit MultipartForm(QByteArray boundary);

    // Text part: only a Content-Disposition header, the value in UTF-8.
    void addField(const QString &name, const QString &value);
    // File part: Content-Disposition with the file name, then Content-Type.
    void addFile(const QString &name, const QString &fileName, const QByteArray &contentType, QByteArray content);

    // The parts in the order in which they were added.
    Encoded encode() const;
    Pieces pieces() const;

private:
    struct Part {
        QString name;
        QString fileName; // a file part when contentType is set
        QByteArray contentType;
        QByteArray content;
    };

    QByteArray m_boundary;
    bool m_fixedBoundary = false;
    QList<Part> m_parts;
};

struct HttpTimeouts {
    // Until the connection is up and the first bytes of the request are sent.
    std::chrono::milliseconds connect{std::chrono::seconds(60)};
    // After the whole request is sent, until the answer ends; restarted by every byte received.
    std::chrono::milliseconds receive{std::chrono::seconds(60)};
    // Sending itself has no limit: a slow link may take as long as it needs.
};

// Called with (bytes of the body sent, total bytes of the body) as the body is written.
using UploadProgressCallback = std::function<void(qint64 sent, qint64 total)>;

class HttpClient : public QObject {
    Q_OBJECT
public:
    HttpClient(QUrl baseUrl, HttpTimeouts timeouts, QObject *parent = nullptr);
    ~HttpClient() override;

    const QUrl &baseUrl() const { return m_baseUrl; }
    const HttpTimeouts &timeouts() const { return m_timeouts; }
    // Takes effect for the limits started from now on, also those of a post under way.
    void setTimeouts(HttpTimeouts timeouts) { m_timeouts = timeouts; }

    // Posts `form` to the base address followed by `path`. Completes with the status when it
    // is 200 to 299; any other status, a connection failure or a time-out throws
    // UploadException. Redirects are not followed (a redirect is a failed upload), no proxy
    // is used, and TLS certificates are always verified.
    QCoro::Task<int> post(QString path, MultipartForm form, UploadProgressCallback progress);

    // Certificates (PEM) of the authorities this client trusts in place of the system's, for
    // a service whose certificate a private authority signed. Empty: the system's.
    void setTrustedAuthorities(QByteArray pem) { m_trustedAuthorities = std::move(pem); }

private:
    QUrl m_baseUrl;
    HttpTimeouts m_timeouts;
    QByteArray m_trustedAuthorities;
    // Keeps connections for reuse between posts.
    std::unique_ptr<CurlSession> m_session;
};

// Texts of one progress report, as the upload panel shows them.
struct UploadProgressText {
    QString statusText; // "50 KB จาก 200 KB - 25.00 %"
    double progress;    // the percentage as written, divided by 100
    QString totalKb;    // total of the body in whole KB
};

// Where uploads go and the key the service wants, checked.
struct UploadSettings {
    QUrl serviceBase; // http or https, a host, maybe a port and a path prefix; nothing else
    QString apiKey;

    // Checks the two application settings. MissingSettingException naming the setting when
    // one is absent, or when uploadServiceBase is not an http(s) address or carries a query,
    // a fragment or user information (they would travel with every upload, or hide where it
    // goes).
    static UploadSettings check(const std::optional<QString> &serviceBase, const std::optional<QString> &apiKey);
};

class Api {
public:
    static constexpr char kUploadPath[] = "/api_service/velmora/upload_image_post.php";

    // yyyyMMddHHmmss, Gregorian, ASCII digits whatever the locale.
    static QString uploadTimestamp(const QDateTime &localTime);
    // Whole KB (1024 bytes), halves rounded up.
    static QString kilobytesText(qint64 bytes);
    static UploadProgressText progressText(qint64 sent, qint64 total);
};

} // namespace velmora

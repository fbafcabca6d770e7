#include "desk/upload_client.h"

#include "desk/curl_session.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <memory>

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

MultipartForm::MultipartForm() : m_boundary(randomBoundary())
{
}

MultipartForm::MultipartForm(QByteArray boundary) : m_boundary(std::move(boundary)), m_fixedBoundary(true)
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

MultipartForm::Pieces MultipartForm::pieces() const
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

    Pieces out;
    out.contentType = "multipart/form-data; boundary=" + boundary;
    QByteArray framing = "--" + boundary + "\r\n";
    for (const Part &part : m_parts) {
        framing += "Content-Disposition: form-data; name=" + quotedParameter(part.name);
        if (!part.contentType.isEmpty()) {
            framing += "; filename=" + quotedParameter(part.fileName);
            framing += "\r\nContent-Type: " + part.contentType;
        }
        framing += "\r\n\r\n";
        // Short contents join the framing; a long one (the picture) is shared, not copied.
        if (part.content.size() < 4096) {
            framing += part.content;
        } else {
            out.pieces.append(std::exchange(framing, QByteArray()));
            out.pieces.append(part.content);
        }
        framing += "\r\n--" + boundary + "\r\n";
    }
    if (m_parts.isEmpty())
        framing = "--" + boundary + "--\r\n";
    else
        framing.replace(framing.size() - 2, 2, "--\r\n");
    out.pieces.append(framing);
    for (const QByteArray &piece : out.pieces)
        out.size += piece.size();
    return out;
}

MultipartForm::Encoded MultipartForm::encode() const
{
    const Pieces p = pieces();
    QByteArray body;
    body.reserve(p.size);
    for (const QByteArray &piece : p.pieces)
        body += piece;
    return {p.contentType, body};
}

// ---- HTTP client -----------------------------------------------------------------------

HttpClient::HttpClient(QUrl baseUrl, HttpTimeouts timeouts, QObject *parent)
    : QObject(parent)
    , m_baseUrl(std::move(baseUrl))
    , m_timeouts(timeouts)
    , m_session(std::make_unique<CurlSession>())
{
}

HttpClient::~HttpClient() = default;

namespace {

// What curl's callbacks of one post share with it.
struct PostState {
    QTimer *limit;
    const HttpTimeouts *timeouts;
    const UploadProgressCallback *progress;
    curl_off_t reportedSent = -1;
    bool allSent = false;

    // After the whole request is sent, every byte of the answer restarts the receive limit.
    void received()
    {
        if (allSent)
            limit->start(timeouts->receive);
    }
};

int onProgress(void *data, curl_off_t, curl_off_t, curl_off_t total, curl_off_t sent)
{
    auto &state = *static_cast<PostState *>(data);
    // curl calls this often, also while nothing moves; only news counts.
    if (total <= 0 || sent == state.reportedSent)
        return 0;
    state.reportedSent = sent;
    if (sent >= total) {
        state.allSent = true;
        state.limit->start(state.timeouts->receive);
    } else if (sent > 0) {
        // Sending itself has no limit.
        state.limit->stop();
    }
    if (*state.progress)
        (*state.progress)(qint64(sent), qint64(total));
    return 0;
}

size_t onAnswerBytes(char *, size_t size, size_t count, void *data)
{
    static_cast<PostState *>(data)->received(); // only the status is used
    return size * count;
}

// The body handed to curl piece by piece, from where each piece lies.
struct BodyReader {
    const QList<QByteArray> *pieces;
    qsizetype piece = 0;
    qsizetype offset = 0;

    static size_t read(char *buffer, size_t size, size_t count, void *data)
    {
        auto &r = *static_cast<BodyReader *>(data);
        size_t room = size * count, written = 0;
        while (room > 0 && r.piece < r.pieces->size()) {
            const QByteArray &p = r.pieces->at(r.piece);
            const size_t n = std::min(room, size_t(p.size() - r.offset));
            std::memcpy(buffer + written, p.constData() + r.offset, n);
            written += n;
            room -= n;
            r.offset += qsizetype(n);
            if (r.offset == p.size()) {
                ++r.piece;
                r.offset = 0;
            }
        }
        return written;
    }

    // curl starts over when it sends the request again on a fresh connection.
    static int seek(void *data, curl_off_t position, int origin)
    {
        auto &r = *static_cast<BodyReader *>(data);
        if (origin != SEEK_SET || position < 0)
            return CURL_SEEKFUNC_CANTSEEK;
        r.piece = 0;
        r.offset = 0;
        while (r.piece < r.pieces->size() && position >= r.pieces->at(r.piece).size()) {
            position -= r.pieces->at(r.piece).size();
            ++r.piece;
        }
        if (r.piece == r.pieces->size() && position > 0)
            return CURL_SEEKFUNC_FAIL;
        r.offset = qsizetype(position);
        return CURL_SEEKFUNC_OK;
    }
};

struct HeaderList {
    curl_slist *list = nullptr;
    void append(const QByteArray &line)
    {
        curl_slist *longer = curl_slist_append(list, line.constData());
        if (!longer)
            throw std::bad_alloc();
        list = longer;
    }
    ~HeaderList() { curl_slist_free_all(list); }
};

} // namespace

QCoro::Task<int> HttpClient::post(QString path, MultipartForm form, UploadProgressCallback progress)
{
    QUrl url = m_baseUrl;
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    const QByteArray address = url.toEncoded();

    // The body is sent from where its pieces lie; the picture is not copied into it.
    const MultipartForm::Pieces body = form.pieces();
    BodyReader reader{&body.pieces};
    HeaderList headers;
    headers.append("Content-Type: " + body.contentType);
    // The body follows the headers at once, without waiting for a "100 Continue".
    headers.append("Expect:");

    QTimer limit;
    limit.setSingleShot(true);
    PostState state{&limit, &m_timeouts, &progress};

    // Declared last: it goes first, before anything its callbacks use.
    CurlSession::Transfer transfer;
    CURL *easy = transfer.easy();
    curl_easy_setopt(easy, CURLOPT_URL, address.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // The form carries the API key: it goes to the configured address and nowhere else.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_blob authorities{const_cast<char *>(m_trustedAuthorities.constData()), size_t(m_trustedAuthorities.size()),
                          CURL_BLOB_COPY};
    if (!m_trustedAuthorities.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &authorities);
    // The last piece of the body must not wait for the acknowledgement of the one before.
    curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &BodyReader::read);
    curl_easy_setopt(easy, CURLOPT_READDATA, &reader);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &BodyReader::seek);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, &reader);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onAnswerBytes);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onAnswerBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);

    // One timer serves both limits: until the first bytes of the request are sent, and from
    // the last one until the answer ends.
    // The session may be gone by then (the client was destroyed): the transfer knows.
    bool timedOut = false;
    QObject::connect(&limit, &QTimer::timeout, [&] {
        timedOut = true;
        CurlSession::stop(transfer, CURLE_OPERATION_TIMEDOUT);
    });
    limit.start(m_timeouts.connect);
    m_session->start(transfer);
    const CURLcode result = co_await CurlSession::finished(transfer);
    limit.stop();

    if (timedOut)
        throw UploadTimeoutException("the upload service did not answer in time");
    // curl's own text names no address or value, only what went wrong.
    if (result != CURLE_OK)
        throw UploadException(std::string("the upload failed: ") + curl_easy_strerror(result));
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        throw UploadStatusException(int(status));
    co_return int(status);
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
    const QString percent =
        QStringLiteral("%1.%2").arg(hundredths / 100).arg(hundredths % 100, 2, 10, QLatin1Char('0'));
    const QString totalKb = kilobytesText(total);
    return {QStringLiteral("%1 KB จาก %2 KB - %3 %").arg(kilobytesText(sent), totalKb, percent),
            static_cast<double>(hundredths) / 10000.0, totalKb};
}

} // namespace velmora

#include "desk/authentication_upload.h"

#include "desk/upload_config.h"
#include "support/fire_and_forget.h"

#include <QDebug>
#include <QFile>
#include <QPointer>

#include <algorithm>

namespace velmora {

namespace {

const QString kErrorLine = QStringLiteral("Error during connection to server.");

} // namespace

AuthenticationUpload::AuthenticationUpload(SettingsSource settings, UploadOutbox *outbox, HttpTimeouts timeouts,
                                           OutboxTiming timing, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_outbox(outbox)
    , m_timeouts(timeouts)
    , m_timing(timing)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { startDetached(resendAll()); });
    connect(m_outbox, &UploadOutbox::changed, this, &AuthenticationUpload::outboxChanged);
}

AuthenticationUpload::~AuthenticationUpload() = default;

AuthenticationUpload::SettingsSource AuthenticationUpload::settingsFromConfigFiles()
{
    return [] {
        // Read at every send: an edited file takes effect without a restart.
        const AppConfig config = AppConfig::load();
        return UploadSettings::check(config.uploadServiceBase(), config.uploadApiKey());
    };
}

UploadRequest AuthenticationUpload::makeRequest(const QString &id, const QList<std::pair<QString, QString>> &fields,
                                                const QString &fileName, QByteArray picture)
{
    UploadRequest request{id, {}, fields, fileName, std::move(picture)};
    // A boundary that occurs nowhere in the content, fixed now so every resend is the same.
    const auto collides = [&](const QByteArray &b) {
        if (request.picture.contains(b))
            return true;
        return std::any_of(request.fields.cbegin(), request.fields.cend(),
                           [&](const auto &f) { return f.second.toUtf8().contains(b); });
    };
    do {
        request.boundary = MultipartForm::randomBoundary();
    } while (collides(request.boundary));
    return request;
}

namespace {

QByteArray readPicture(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UploadException("the picture file cannot be read");
    const qint64 size = file.size();
    QByteArray bytes = file.readAll();
    if (bytes.size() != size)
        throw UploadException("the picture file changed while it was read");
    return bytes;
}

} // namespace

UploadRequest AuthenticationUpload::requestFor(const AuthenticationData &data)
{
    const QString id = data.hospCode + QLatin1Char('_') + data.hn + QLatin1Char('_') + Api::uploadTimestamp(data.at);
    const QString fileName = id + QStringLiteral(".jpg");
    QByteArray picture = readPicture(data.picturePath);
    const QList<std::pair<QString, QString>> fields{
        {QStringLiteral("id"), id},
        {QStringLiteral("hospcode"), data.hospCode},
        {QStringLiteral("hn"), data.hn},
        {QStringLiteral("cid"), data.cid},
        {QStringLiteral("pname"), data.pname.value_or(QString())},
        {QStringLiteral("fname"), data.fname.value_or(QString())},
        {QStringLiteral("lname"), data.lname.value_or(QString())},
        {QStringLiteral("file_name"), fileName},
        // The service wants the size of the picture itself, in whole KB.
        {QStringLiteral("file_size"), Api::kilobytesText(picture.size())},
        {QStringLiteral("token"), QString()},
    };
    return makeRequest(id, fields, fileName, std::move(picture));
}

QCoro::Task<UploadOutcome> AuthenticationUpload::submit(AuthenticationData data, UploadProgressCallback progress)
{
    UploadRequest request;
    try {
        request = requestFor(data);
    } catch (const std::exception &) {
        co_return UploadOutcome{UploadOutcome::Kind::notSent, 0, QStringLiteral("อ่านไฟล์ภาพไม่ได้ ถ่ายภาพใหม่แล้วลองอีกครั้ง")};
    }
    // Made outside the co_await expression: GCC mishandles non-trivial temporaries there.
    QCoro::Task<UploadOutcome> sending = send(std::move(request), std::move(progress));
    UploadOutcome outcome = co_await std::move(sending);
    co_return outcome;
}

std::shared_ptr<HttpClient> AuthenticationUpload::client(const QUrl &base)
{
    // One client (one connection pool) as long as the address stays the same. The one it
    // replaces goes once its last send has ended, and not from inside that send's signal.
    if (!m_client || m_clientBase != base) {
        m_client = std::shared_ptr<HttpClient>(new HttpClient(base, m_timeouts),
                                               [](HttpClient *c) { c->deleteLater(); });
        m_clientBase = base;
    }
    return m_client;
}

void AuthenticationUpload::setLimits(HttpTimeouts timeouts, OutboxTiming timing)
{
    m_timeouts = timeouts;
    m_timing = timing;
    if (m_client)
        m_client->setTimeouts(timeouts);
}

UploadOutcome AuthenticationUpload::outcomeOf(std::exception_ptr failure)
{
    UploadOutcome o;
    try {
        std::rethrow_exception(failure);
    } catch (const UploadStatusException &e) {
        o.status = e.status();
        if (e.status() >= 500 && e.status() <= 599) {
            o.kind = UploadOutcome::Kind::kept;
            o.reason = QStringLiteral("เซิร์ฟเวอร์ตอบกลับด้วยสถานะ %1").arg(e.status());
        } else {
            o.kind = UploadOutcome::Kind::refused;
            o.reason = QStringLiteral("เซิร์ฟเวอร์ปฏิเสธข้อมูล (สถานะ %1) จะไม่ส่งซ้ำ").arg(e.status());
        }
    } catch (const UploadTimeoutException &) {
        o.kind = UploadOutcome::Kind::kept;
        o.reason = QStringLiteral("เซิร์ฟเวอร์ไม่ตอบภายในเวลาที่กำหนด");
    } catch (const MissingSettingException &e) {
        o.kind = UploadOutcome::Kind::notSent;
        o.reason = QStringLiteral("ยังไม่ได้ตั้งค่าการอัพโหลดให้ถูกต้อง");
        // Names the setting, never its value.
        qWarning().noquote() << QStringLiteral("Upload not sent: %1").arg(QString::fromStdString(e.what()));
    } catch (const UploadException &) {
        o.kind = UploadOutcome::Kind::kept;
        o.reason = QStringLiteral("เชื่อมต่อเซิร์ฟเวอร์ไม่ได้");
    } catch (...) {
        o.kind = UploadOutcome::Kind::notSent;
        o.reason = QStringLiteral("ส่งไม่ได้");
        reportUnhandledFailure(std::current_exception());
    }
    return o;
}

QCoro::Task<UploadOutcome> AuthenticationUpload::send(UploadRequest request, UploadProgressCallback progress)
{
    UploadOutcome outcome;
    std::exception_ptr failure;
    std::optional<UploadSettings> settings;
    try {
        settings = m_settings();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return outcomeOf(failure); // nothing was sent, nothing is kept

    // The upload (and its screen) may go while the send waits: after each wait the send
    // touches only its frame, the client it holds and the outbox if that is still there.
    const QPointer<AuthenticationUpload> self(this);
    const QPointer<UploadOutbox> outbox(m_outbox);
    // Kept on the disk before the first byte goes out: a crash or a power cut during the
    // send leaves it for the resend at the next start. Held meanwhile, so no resend sends
    // it at the same time.
    QString entry;
    std::exception_ptr keepFailure;
    try {
        QCoro::Task<QString> putting = outbox->put(request, true);
        entry = co_await std::move(putting);
    } catch (...) {
        keepFailure = std::current_exception();
    }

    if (!self) {
        // Closed before the post: the request stays in the outbox for the next start.
        if (!keepFailure && outbox)
            outbox->release(entry);
        outcome.kind = UploadOutcome::Kind::kept;
        co_return outcome;
    }
    try {
        const std::shared_ptr<HttpClient> http = client(settings->serviceBase);
        QCoro::Task<int> posting = http->post(QString::fromLatin1(Api::kUploadPath), request.form(settings->apiKey),
                                              std::move(progress));
        const int status = co_await std::move(posting);
        outcome.status = status;
        if (status == 200) {
            outcome.kind = UploadOutcome::Kind::delivered;
        } else {
            outcome.kind = UploadOutcome::Kind::otherSuccess;
            qWarning().noquote() << kErrorLine;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        outcome = outcomeOf(failure);

    if (outcome.kind != UploadOutcome::Kind::kept) {
        // Arrived, or refused for good: not sent again.
        if (!keepFailure && outbox)
            outbox->remove(entry);
    } else if (!self) {
        // Kept on the disk for the next start, or for the outbox's own resends.
        if (!keepFailure && outbox)
            outbox->release(entry);
    } else if (keepFailure) {
        outcome.kind = UploadOutcome::Kind::notSent;
        outcome.reason += QStringLiteral(" และเก็บไว้ส่งใหม่ไม่ได้");
        reportUnhandledFailure(keepFailure);
    } else {
        m_outbox->release(entry);
        if (!m_timer.isActive() && !m_resending)
            planResend(std::min(m_timing.firstPause, m_timing.longestPause));
    }
    co_return outcome;
}

void AuthenticationUpload::resendKept(std::chrono::milliseconds after)
{
    if (m_outbox->size() > 0)
        planResend(after);
}

void AuthenticationUpload::planResend(std::chrono::milliseconds after)
{
    m_nextTry = QDateTime::currentDateTime().addMSecs(after.count());
    m_timer.start(after);
    emit outboxChanged();
}

std::optional<QDateTime> AuthenticationUpload::nextTry() const
{
    if (!m_timer.isActive() && !m_resending)
        return std::nullopt;
    return m_nextTry;
}

QCoro::Task<> AuthenticationUpload::resendAll()
{
    if (m_resending)
        co_return;
    m_resending = true;
    bool stillFailing = false;
    // As in send(): after each wait, nothing of a closed upload is touched.
    const QPointer<AuthenticationUpload> self(this);
    const QPointer<UploadOutbox> outbox(m_outbox);
    const QStringList entries = m_outbox->entries();
    for (const QString &entry : entries) {
        // Another desk on the same folder may be sending it right now.
        QCoro::Task<bool> claiming = outbox->claim(entry);
        const bool mine = co_await std::move(claiming);
        if (!self || !outbox) {
            if (mine && outbox)
                outbox->release(entry);
            co_return;
        }
        if (!mine)
            continue;
        QCoro::Task<std::optional<UploadRequest>> reading = outbox->read(entry);
        std::optional<UploadRequest> request = co_await reading;
        if (!self || !outbox || !request) {
            if (outbox)
                outbox->release(entry);
            if (!self)
                co_return;
            continue;
        }
        std::exception_ptr failure;
        int status = 0;
        try {
            const UploadSettings settings = m_settings();
            const std::shared_ptr<HttpClient> http = client(settings.serviceBase);
            QCoro::Task<int> posting = http->post(QString::fromLatin1(Api::kUploadPath), request->form(settings.apiKey),
                                                  {});
            status = co_await std::move(posting);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || !outbox) {
            // Delivered or not, the entry goes back to the outbox (if any) for the next round.
            if (outbox) {
                if (!failure)
                    outbox->remove(entry);
                else
                    outbox->release(entry);
            }
            co_return;
        }
        if (!failure) {
            if (status == 200)
                qInfo().noquote() << QStringLiteral("Upload %1 delivered from the outbox").arg(request->id);
            else
                qWarning().noquote() << kErrorLine;
            m_outbox->remove(entry);
            continue;
        }
        const UploadOutcome o = outcomeOf(failure);
        if (o.kind == UploadOutcome::Kind::refused) {
            qWarning().noquote() << QStringLiteral("Upload %1 was refused with status %2 and is not sent again")
                                        .arg(request->id)
                                        .arg(o.status);
            m_outbox->remove(entry);
            emit keptRequestRefused(request->id, o.reason);
            continue;
        }
        // The service is still out of reach (or the settings are missing): try all later.
        m_outbox->release(entry);
        stillFailing = true;
        break;
    }
    m_resending = false;
    if (stillFailing) {
        ++m_failedTries;
        auto pause = m_timing.firstPause;
        for (int i = 1; i < m_failedTries && pause < m_timing.longestPause; ++i)
            pause *= 2;
        planResend(std::min(pause, m_timing.longestPause));
    } else {
        m_failedTries = 0;
        if (m_outbox->size() > 0)
            planResend(m_timing.firstPause); // kept while this round ran
        else
            emit outboxChanged();
    }
}

} // namespace velmora

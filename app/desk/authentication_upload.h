#pragma once
// Sending an authentication request: the interactive upload, and the outbox that keeps a
// request which may still arrive later (no connection, no answer in time, a server error)
// and resends it with growing pauses until the service takes it.

#include "desk/upload_client.h"
#include "desk/upload_outbox.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

struct UploadOutcome {
    enum class Kind {
        delivered,    // status 200
        otherSuccess, // 201 to 299: the service has it, but not as it should
        refused,      // the service refused the form (4xx and the like): not sent again
        kept,         // did not arrive; kept in the outbox and resent later
        notSent,      // the upload settings are missing or unusable, or the outbox failed
    };
    Kind kind = Kind::notSent;
    int status = 0;
    // One Thai line for the operator: why the request did not arrive (empty when it did).
    QString reason;
};

// What the operator confirmed for one patient: the form's texts as they are at the press, and
// the picture taken.
struct AuthenticationData {
    QString hospCode;
    QString hn;
    QString cid;
    std::optional<QString> pname;
    std::optional<QString> fname;
    std::optional<QString> lname;
    QString picturePath;
    QDateTime at; // local time of the request, part of its id
};

struct OutboxTiming {
    std::chrono::milliseconds firstPause{std::chrono::seconds(30)}; // doubled after each failed try
    std::chrono::milliseconds longestPause{std::chrono::minutes(30)};
};

class AuthenticationUpload : public QObject {
    Q_OBJECT
public:
    // Gives the checked settings at the moment of a send (throws MissingSettingException).
    using SettingsSource = std::function<UploadSettings()>;

    AuthenticationUpload(SettingsSource settings, UploadOutbox *outbox, HttpTimeouts timeouts = {},
                         OutboxTiming timing = {}, QObject *parent = nullptr);
    ~AuthenticationUpload() override;

    // The settings from the application's settings files.
    static SettingsSource settingsFromConfigFiles();

    // Builds the request of the twelve fields (the key goes in at sending).
    static UploadRequest makeRequest(const QString &id, const QList<std::pair<QString, QString>> &fields,
                                     const QString &fileName, QByteArray picture);

    // The request for `data`: the form of twelve fields and the picture's bytes. The picture's
    // length is taken from the file system first, so that a file that changes while it is
    // read fails (UploadException) instead of sending a torn picture.
    static UploadRequest requestFor(const AuthenticationData &data);

    // Builds the request for `data` and sends it (send() below). A picture that cannot be read
    // is notSent, with the operator's line. Never throws.
    QCoro::Task<UploadOutcome> submit(AuthenticationData data, UploadProgressCallback progress);

    // Posts the request once. It is written to the outbox (off this thread) before the send
    // starts and taken out again once the service has answered for good; a failure that may
    // pass leaves it there and plans a resend. Never throws.
    QCoro::Task<UploadOutcome> send(UploadRequest request, UploadProgressCallback progress);

    // Plans the first resend of whatever the outbox holds (at start: right away).
    void resendKept(std::chrono::milliseconds after = std::chrono::milliseconds(0));

    // Other limits and resend pauses from now on (tests wait seconds, not a minute); a resend
    // already planned keeps its time.
    void setLimits(HttpTimeouts timeouts, OutboxTiming timing);

    UploadOutbox *outbox() const { return m_outbox; }
    // Kept requests that wait for a resend; those another desk is sending now are not counted.
    qsizetype waiting() const { return m_outbox->waitingCount(); }
    // When the next resend is planned; nothing when none is.
    std::optional<QDateTime> nextTry() const;

signals:
    // The outbox or its plan changed: count or next try.
    void outboxChanged();
    // A kept request was refused by the service and dropped; `reason` is the operator's line.
    void keptRequestRefused(const QString &id, const QString &reason);

private:
    QCoro::Task<> resendAll();
    void planResend(std::chrono::milliseconds after);
    static UploadOutcome outcomeOf(std::exception_ptr failure);

    SettingsSource m_settings;
    UploadOutbox *m_outbox;
    // Shared with the sends under way: a change of address must not pull the client from
    // under a request it is still carrying.
    std::shared_ptr<HttpClient> m_client;
    QUrl m_clientBase;
    HttpTimeouts m_timeouts;
    OutboxTiming m_timing;
    QTimer m_timer;
    QDateTime m_nextTry;
    int m_failedTries = 0;
    bool m_resending = false;

    std::shared_ptr<HttpClient> client(const QUrl &base);
};

} // namespace velmora

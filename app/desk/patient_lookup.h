#pragma once
// Looking a patient up by hospital number (HN): one connection per lookup, one query with a
// time limit, the name copied out and the connection closed.

#include "desk/connection_settings.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace velmora {

// A patient's name as the database holds it; an absent first name means "not found".
struct PatientName {
    std::optional<QString> pname;
    std::optional<QString> fname;
    std::optional<QString> lname;

    bool found() const { return fname.has_value(); }
    bool operator==(const PatientName &) const = default;
};

struct LookupAnswer {
    QString hn;       // the HN the name belongs to
    PatientName name; // nothing found: every part absent
    // False when a later lookup was started meanwhile: its answer is the one that counts.
    bool newest = true;
    // The name was read but closing the connection failed afterwards: the name stands, and
    // the failure is still the operator's to see.
    std::exception_ptr closeFailure;
};

class PatientLookup {
public:
    // A query that takes longer fails the lookup (the server may be stuck on a lock).
    static constexpr std::chrono::seconds queryTimeLimit{15};

    // The statement for `hn` on `connection`; the HN enters as a string literal escaped as
    // that server reads it, so it is compared as text.
    static QString query(const MySQLConnection &connection, const QString &hn);

    // The connection values that find(hn) logs in with; the password is held here and
    // nowhere in a screen.
    const ConnectionSettings &connection() const { return m_connection; }
    void setConnection(ConnectionSettings connection) { m_connection = std::move(connection); }

    // Looks `hn` up with the connection values held now (taken at the start: a reload while
    // the lookup waits does not change it).
    QCoro::Task<LookupAnswer> find(QString hn);

    // Looks `hn` up with the connection values given. Fails by throwing; a failed lookup
    // closes what it opened. Every call counts as the newest from its start. The lookup
    // object may be destroyed while a find waits: the find touches only its own frame and
    // the shared count after its waits.
    QCoro::Task<LookupAnswer> find(ConnectionSettings settings, QString hn);

private:
    // Lookups started so far; shared with the finds under way.
    std::shared_ptr<quint64> m_started = std::make_shared<quint64>(0);
    ConnectionSettings m_connection;
};

} // namespace velmora

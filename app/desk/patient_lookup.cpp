/*
 * Finds a patient's name by HN over a connection opened for that one lookup. The find that takes
 * only an HN passes on the held connection values; the other logs in, runs the statement from
 * query, copies the name out and closes. A count shared by the finds tells each answer whether a
 * later one has begun.
 */
#include "desk/patient_lookup.h"

#include "mysql/mysql_client/connection.h"
#include "support/fire_and_forget.h"

#include <QVariant>

namespace velmora {

QString PatientLookup::query(const MySQLConnection &connection, const QString &hn)
{
    return QStringLiteral("SELECT cid, pname, fname, lname FROM patient WHERE hn = %1 LIMIT 1")
        .arg(connection.stringLiteral(hn));
}

QCoro::Task<LookupAnswer> PatientLookup::find(QString hn)
{
    // The call copies m_connection into the new coroutine's parameter, so a later setConnection
    // does not touch this lookup.
    QCoro::Task<LookupAnswer> finding = find(m_connection, std::move(hn));
    LookupAnswer answer = co_await std::move(finding);
    co_return answer;
}

QCoro::Task<LookupAnswer> PatientLookup::find(ConnectionSettings settings, QString hn)
{
    // Nothing of `this` after the first wait: the owner may be gone by then.
    const std::shared_ptr<quint64> started = m_started;
    const quint64 serial = ++*started;
    std::unique_ptr<MySQLConnection> connection;
    LookupAnswer answer{hn, {}, true};
    try {
        connection = co_await openDatabase(std::move(settings));
        const std::shared_ptr<IResultSet> result = co_await connection->execute(query(*connection, hn), queryTimeLimit);
        if (result->numOfRows() == 1) {
            const ResultSetRow row = result->rows().front();
            answer.name = {columnText(row, QStringLiteral("pname")), columnText(row, QStringLiteral("fname")),
                           columnText(row, QStringLiteral("lname"))};
        }
    } catch (...) {
        // The failure is reported at once; the connection, if any, is closed behind it.
        if (connection)
            startDetached(closeQuietly(std::move(connection)));
        // A handler cannot co_await, so the close runs detached; it owns the connection, and this
        // frame may end now.
        throw;
    }
    try {
        std::unique_ptr<MySQLConnection> open = std::move(connection);
        co_await open->close();
    } catch (...) {
        answer.closeFailure = std::current_exception();
    }
    // If lookups 1 and 2 overlap and the first ends last, it compares serial 1 with a count of 2
    // and is not the newest.
    answer.newest = serial == *started;
    co_return answer;
}

} // namespace velmora

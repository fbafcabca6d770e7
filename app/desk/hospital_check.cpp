/*
 * Tries the typed connection values by logging in with them and running hospitalQuery, and stores
 * them only when that gives exactly one row. A failure on the way is held back, so that the
 * connection is closed before the caller gets the exception; without one, the close comes before
 * the name or the empty answer.
 */
#include "desk/hospital_check.h"

#include "mysql/mysql_client/connection.h"
#include "support/errors.h"

#include <QVariant>

namespace velmora {

QCoro::Task<std::optional<QString>> HospitalCheck::testAndSave(ConnectionSettings typed)
{
    const SettingsStore *const store = m_store;
    std::unique_ptr<MySQLConnection> connection;
    std::optional<QString> found;
    std::exception_ptr failure;
    try {
        // typed is copied here, not moved, because its values are written to the store further
        // down.
        connection = co_await openDatabase(typed);
        const std::shared_ptr<IResultSet> result = co_await connection->execute(hospitalQuery);
        // With no row or several, found stays empty and the connection is closed in the normal way
        // below.
        if (result->numOfRows() == 1) {
            const ResultSetRow row = result->rows().first();
            const std::optional<QString> hospcode = columnText(row, QStringLiteral("hospitalcode"));
            const std::optional<QString> hospname = columnText(row, QStringLiteral("hospitalname"));
            // The seven land together, in this order: a save cut short must never leave a
            // new user name with the old password.
            QCoro::Task<> saved = store->writeSettings({{SettingsStore::hospcode, hospcode},
                                                        {SettingsStore::hospname, hospname},
                                                        {SettingsStore::host, typed.host},
                                                        {SettingsStore::port, typed.port},
                                                        {SettingsStore::userName, typed.userName},
                                                        {SettingsStore::password, typed.password},
                                                        {SettingsStore::databaseName, typed.databaseName}});
            co_await saved;
            if (!hospname)
                throw AbsentValueError(QStringLiteral("The hospital name in opdconfig is NULL"));
            found = hospname;
        }
    } catch (...) {
        // A handler may not contain co_await, so the exception is kept until the close below has
        // been awaited.
        failure = std::current_exception();
    }
    if (failure) {
        // A desk that retries must not leak a socket per attempt: close behind the failure.
        co_await closeQuietly(std::move(connection));
        std::rethrow_exception(failure);
    }
    std::unique_ptr<MySQLConnection> open = std::move(connection);
    // A failure of this close reaches the caller even when the settings have already been stored.
    co_await open->close();
    co_return found;
}

} // namespace velmora

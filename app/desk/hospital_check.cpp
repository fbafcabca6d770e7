#include "desk/hospital_check.h"

#include "mysql/mysql_client/connection.h"
#include "support/errors.h"

#include <QVariant>

namespace velmora {

namespace {

std::optional<QString> textOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

} // namespace

QCoro::Task<std::optional<QString>> HospitalCheck::testAndSave(DatabaseLogin typed)
{
    const SettingsStore *const store = m_store;
    std::unique_ptr<MySQLConnection> connection;
    std::optional<QString> found;
    std::exception_ptr failure;
    try {
        connection = co_await openDatabase(typed);
        const std::shared_ptr<IResultSet> result = co_await connection->execute(hospitalQuery);
        if (result->numOfRows() == 1) {
            const ResultSetRow row = result->rows().first();
            const std::optional<QString> hospcode = textOf(row.colByName(QStringLiteral("hospitalcode")));
            const std::optional<QString> hospname = textOf(row.colByName(QStringLiteral("hospitalname")));
            // Each write waits for the one before: every write is a load and save of the file.
            co_await store->writeSetting(SettingsStore::hospcode, hospcode);
            co_await store->writeSetting(SettingsStore::hospname, hospname);
            co_await store->writeSetting(SettingsStore::host, typed.host);
            co_await store->writeSetting(SettingsStore::port, typed.port);
            co_await store->writeSetting(SettingsStore::userName, typed.userName);
            co_await store->writeSetting(SettingsStore::password, typed.password);
            co_await store->writeSetting(SettingsStore::databaseName, typed.databaseName);
            if (!hospname)
                throw AbsentValueError(QStringLiteral("The hospital name in opdconfig is NULL"));
            found = hospname;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A desk that retries must not leak a socket per attempt: close behind the failure.
        co_await closeQuietly(std::move(connection));
        std::rethrow_exception(failure);
    }
    std::unique_ptr<MySQLConnection> open = std::move(connection);
    co_await open->close();
    co_return found;
}

} // namespace velmora

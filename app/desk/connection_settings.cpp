/*
 * Takes the desk from stored texts to an open database connection and back to a closed one.
 * ConnectionSettings::read collects the user's own values from the store, ConnectionDefaults reads
 * suggestions from the settings files, and openDatabase turns settings into a logged-in
 * connection. The port stays text until parsePort checks it there. Values that are not set stay
 * empty optionals up to that point.
 */
#include "desk/connection_settings.h"

#include "desk/upload_config.h"
#include "mysql/mysql_client/connection.h"
#include "support/errors.h"

#include <velmora/support/config_locations.h>

#include <QDebug>
#include <QStringList>

#include <algorithm>

namespace velmora {

const QStringList &ConnectionSettings::keys()
{
    static const QStringList k{SettingsStore::hospcode,    SettingsStore::hospname, SettingsStore::host,
                               SettingsStore::port,        SettingsStore::userName, SettingsStore::password,
                               SettingsStore::databaseName};
    return k;
}

// The order here must match keys(), since read() pairs them by index: 2 is the host in both. The
// index is not checked and must be 0 to 6.
std::optional<QString> &ConnectionSettings::at(qsizetype index)
{
    std::optional<QString> *const fields[] = {&hospCode, &hospName, &host, &port, &userName, &password, &databaseName};
    return *fields[index];
}

const std::optional<QString> &ConnectionSettings::at(qsizetype index) const
{
    return const_cast<ConnectionSettings *>(this)->at(index);
}

// Reads one key after another. The store is held by reference across the waits, so it must outlive
// the task.
QCoro::Task<ConnectionSettings> ConnectionSettings::read(const SettingsStore &store)
{
    ConnectionSettings settings;
    for (qsizetype i = 0; i < keys().size(); ++i) {
        std::optional<QString> value = co_await store.readSetting(keys()[i]);
        settings.at(i) = std::move(value);
    }
    co_return settings;
}

ConnectionDefaults ConnectionDefaults::fromSettingsFiles()
{
    return fromFiles(config::settingsFiles());
}

ConnectionDefaults ConnectionDefaults::fromFiles(const QStringList &files)
{
    const AppConfig config = AppConfig::load(files);
    const auto value = [&](const char *key) {
        return config.value(QStringLiteral("connection/") + QLatin1String(key));
    };
    ConnectionDefaults d{value("host"), value("port"), value("userName"), value("databaseName")};
    // Digits beyond ASCII are refused too, as QChar::isDigit alone would accept them. The range is
    // not checked here: 99999 passes and fails later in parsePort.
    if (d.port
        && !std::all_of(d.port->cbegin(), d.port->cend(), [](QChar c) { return c.isDigit() && c.unicode() < 128; })) {
        qWarning().noquote() << QStringLiteral("velmora.conf: [connection] port is not a number and is ignored");
        d.port.reset();
    }
    // A password in a file that every desk user reads would be no secret at all.
    if (value("password"))
        qWarning().noquote() << QStringLiteral("velmora.conf: [connection] password is ignored; each user types it");
    return d;
}

// Each kind of bad port has its own exception. "3306" gives 3306; an empty text, "+3306" or a
// number too long for 64 bits is a format error; "70000" parses but is a range error. 0 is
// accepted.
int parsePort(const std::optional<QString> &text)
{
    if (!text)
        throw MissingPortError(QStringLiteral("No database port is set"));
    const bool digitsOnly = !text->isEmpty() && std::all_of(text->cbegin(), text->cend(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    bool ok = false;
    const qulonglong value = digitsOnly ? text->toULongLong(&ok, 10) : 0;
    if (!ok)
        throw PortFormatError(QStringLiteral("The port \"%1\" is not a decimal number").arg(*text));
    if (value > 65535)
        throw PortRangeError(QStringLiteral("The port %1 is not between 0 and 65535").arg(*text));
    return int(value);
}

QCoro::Task<std::unique_ptr<MySQLConnection>> openDatabase(ConnectionSettings settings)
{
    // Parsed first, so a bad port throws before a connection is created.
    const int port = parsePort(settings.port);
    // The password goes on to the login, which keeps it; nothing else here does.
    std::unique_ptr<MySQLConnection> connection = co_await MySQLConnection::createConnection(
        settings.host.value_or(QString()), port, settings.userName.value_or(QString()),
        std::move(settings.password).value_or(QString()), settings.databaseName.value_or(QString()));
    co_await connection->connect();
    co_return connection;
}

std::optional<QString> columnText(const ResultSetRow &row, const QString &column)
{
    // A copy of its own: a text read from a row shares the memory of the whole row, the
    // columns nobody shows included (a patient's card number), and what the desk keeps of
    // a result is the texts it shows, nothing more.
    std::optional<QString> text = row.textByName(column);
    // Null and empty stay distinct: an empty text is replaced by a fresh empty one that is not
    // null, and other texts are copied character by character.
    if (text && !text->isNull())
        *text = text->isEmpty() ? QString(QLatin1String("")) : QString(text->constData(), text->size());
    return text;
}

// Takes ownership, so the connection is destroyed even when close() throws; that error is dropped.
// Null is accepted.
QCoro::Task<> closeQuietly(std::unique_ptr<MySQLConnection> connection)
{
    if (!connection)
        co_return;
    try {
        co_await connection->close();
    } catch (...) {
    }
}

} // namespace velmora

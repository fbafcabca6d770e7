#pragma once
// The seven connection values as the desk holds them, from the settings store (or the
// settings screen's inputs) to the database login; the one reading of a port text; and the
// connection made from them.

#include "desk/settings_store.h"
#include "support/errors.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace velmora {

class MySQLConnection;
class ResultSetRow;

// The values of the settings store; each may be absent. A connection is made from the last
// five (an absent text counts as empty, an absent port is an error).
struct ConnectionSettings {
    std::optional<QString> hospCode;
    std::optional<QString> hospName;
    std::optional<QString> host;
    std::optional<QString> port;
    std::optional<QString> userName;
    std::optional<QString> password;
    std::optional<QString> databaseName;

    // The seven keys, in the order in which they are read and written.
    static const QStringList &keys();
    // The field of keys()[index].
    std::optional<QString> &at(qsizetype index);
    const std::optional<QString> &at(qsizetype index) const;

    // Reads the seven keys, each read finished before the next starts.
    static QCoro::Task<ConnectionSettings> read(const SettingsStore &store);
};

// What an administrator set for every user of the machine in the section [connection] of the
// settings files (config_locations.h; a user's velmora.conf over the machine's, key by key):
// host, port, userName, databaseName. Never a password: a "password" there is ignored, with a
// console line. The settings screen proposes them to a user who has no stored settings; stored
// settings always win. Read afresh at each call.
struct ConnectionDefaults {
    std::optional<QString> host;
    std::optional<QString> port; // decimal digits only; anything else is ignored
    std::optional<QString> userName;
    std::optional<QString> databaseName;

    static ConnectionDefaults fromSettingsFiles();
    // From the given files, lowest precedence first.
    static ConnectionDefaults fromFiles(const QStringList &files);
};

// What parsePort throws: the general errors with their usual text forms, told apart from the
// same errors of a server's answer so that the operator hears what to mend.
class MissingPortError : public AbsentValueError {
public:
    using AbsentValueError::AbsentValueError;
};
class PortFormatError : public FormatException {
public:
    using FormatException::FormatException;
};
class PortRangeError : public RangeError {
public:
    using RangeError::RangeError;
};

// The port as stored or typed: decimal digits only, leading zeros allowed, 0 to 65535.
// AbsentValueError when there is none, FormatException for anything but digits (or a number
// too long for 64 bits), RangeError past 65535. The texts name the port, which is no secret.
int parsePort(const std::optional<QString> &text);

// A connection made and logged in (handshake, login, character set). Fails by throwing.
QCoro::Task<std::unique_ptr<MySQLConnection>> openDatabase(ConnectionSettings settings);

// A column of a result row as text; nothing for an SQL NULL.
std::optional<QString> columnText(const ResultSetRow &row, const QString &column);

// Closes a connection whose work failed; a failure of the close itself is of no interest
// then, so it is swallowed. The connection goes with it.
QCoro::Task<> closeQuietly(std::unique_ptr<MySQLConnection> connection);

} // namespace velmora

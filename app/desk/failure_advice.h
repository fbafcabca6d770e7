#pragma once
// What the operator is told when the desk fails: one short Thai sentence that says what
// happened and what to do, put before the failure's own text (which stays, for whoever looks
// after the desk).

#include <QString>

#include <exception>

namespace velmora {

enum class FailureKind {
    serverUnreachable,      // nothing answers at the address, or the connection broke
    loginRefused,           // the server turned the user name or password away
    databaseOrTableMissing, // the database, a table or a column the desk reads is not there
    noAnswerInTime,         // the server did not answer within the limit
    portOrHostNotValid,     // the port or the host name cannot be used
    settingsMissing,        // no connection settings are stored
    keyStoreNotAnswering,   // the system's key store, which guards the settings, is locked or gone
    other,
};

FailureKind failureKind(std::exception_ptr failure);

// The operator's sentence for a kind of failure.
QString failureAdvice(FailureKind kind);

// The sentence, a line break and the failure's own text form: an alert's description.
QString failureDescription(std::exception_ptr failure);

} // namespace velmora

#pragma once
// The settings screen's test-and-save: the typed values are tried against the server, which
// must name exactly one hospital; only then are the seven settings stored.

#include "desk/connection_settings.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velmora {

class HospitalCheck {
public:
    // The hospital the database belongs to.
    static inline const QString hospitalQuery = QStringLiteral("SELECT hospitalcode,hospitalname  from opdconfig");

    explicit HospitalCheck(const SettingsStore *store) : m_store(store) {}

    // Tests `typed` (hospCode and hospName are not read) and, when opdconfig holds exactly one row, writes the seven
    // settings in order (hospcode, hospname, host, port as typed, userName, password, databaseName) and gives the
    // hospital's name. No row or several: gives nothing and writes nothing. Every other failure throws; writes already
    // done stay done. A NULL hospital name throws AbsentValueError after the writes (its key was removed).
    QCoro::Task<std::optional<QString>> testAndSave(ConnectionSettings typed);

private:
    const SettingsStore *m_store;
};

} // namespace velmora

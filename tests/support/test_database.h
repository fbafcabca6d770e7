#pragma once
// Connection values of the private MariaDB that the CTest fixture "mariadb" starts
// (tests/support/mariadb-server, schema in tests/support/schema.sql).

#include <QFile>
#include <QString>

namespace velmora::test {

struct TestDatabase {
    QString host = QStringLiteral("127.0.0.1");
    int port = 0;
    QString userName = QStringLiteral("velmora");
    QString password = QStringLiteral("รหัส-ทดสอบ-42");
    QString databaseName = QStringLiteral("velmora_test");
    // a login whose password is empty (SELECT only)
    QString emptyPasswordUser = QStringLiteral("nopass");
    // the server's own folder, with its socket for administrative SQL
    QString dir = QStringLiteral(VELMORA_TEST_DB_DIR);
};

// Reads the port that the fixture wrote; port stays 0 when the fixture is not running.
inline TestDatabase testDatabase()
{
    TestDatabase db;
    QFile f(db.dir + QStringLiteral("/port"));
    if (f.open(QIODevice::ReadOnly))
        db.port = QString::fromLatin1(f.readAll()).trimmed().toInt();
    return db;
}

} // namespace velmora::test

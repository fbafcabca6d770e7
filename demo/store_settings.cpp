// Stores the demo's connection settings for the demo's private user before the demo's first
// start, so that the demo opens on the home screen ready for an HN. It does what the settings
// screen's "Test & Save Setting" does: the values are tried against the database, which must
// name exactly one hospital, and only then are the seven settings stored, through velmora's own
// sealed store (the same folders, since this program carries velmora's version record).
// Demo only: it is neither installed nor packaged.
//
//   printf '%s\n' "$PASSWORD" | velmora-demo-settings HOST PORT USER DATABASE

#include "desk/hospital_check.h"
#include "desk/settings_store.h"
#include "support/errors.h"
#include "support/fire_and_forget.h"

#include "secure_storage.h"
#include "storage_platform.h"

#include <QCoreApplication>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

QCoro::Task<int> store(velmora::ConnectionSettings login)
{
    velmora::secure_storage::SecureStorage storage(velmora::secure_storage::LinuxStoragePlatform::forCurrentUser());
    const velmora::SettingsStore settings(&storage);
    try {
        velmora::HospitalCheck check(&settings);
        QCoro::Task<std::optional<QString>> checked = check.testAndSave(std::move(login));
        const std::optional<QString> hospital = co_await checked;
        if (!hospital) {
            std::fprintf(stderr, "velmora-demo-settings: the database names no single hospital (opdconfig)\n");
            co_return 1;
        }
        std::printf("Stored the settings of %s\n", hospital->toUtf8().constData());
        co_return 0;
    } catch (...) {
        std::fprintf(stderr, "velmora-demo-settings: %s\n",
                     velmora::exceptionText(std::current_exception()).toUtf8().constData());
        co_return 1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "Usage: velmora-demo-settings HOST PORT USER DATABASE  (password on standard input)\n");
        return 2;
    }
    std::string password;
    std::getline(std::cin, password);
    velmora::ConnectionSettings login;
    login.host = QString::fromLocal8Bit(argv[1]);
    login.port = QString::fromLocal8Bit(argv[2]);
    login.userName = QString::fromLocal8Bit(argv[3]);
    login.password = QString::fromStdString(password);
    login.databaseName = QString::fromLocal8Bit(argv[4]);
    int code = 1;
    QTimer::singleShot(0, [&] {
        velmora::startDetached([](velmora::ConnectionSettings l, int &result) -> QCoro::Task<> {
            QCoro::Task<int> stored = store(std::move(l));
            result = co_await stored;
            QCoreApplication::quit();
        }(std::move(login), code));
    });
    QCoreApplication::exec();
    return code;
}

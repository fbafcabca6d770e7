/*
 * Carries the plugin's reads and writes to the settings store on a worker thread and brings
 * results and failures back to the awaiting coroutine. Each public operation wraps its work in a
 * function and gives it to `_run`, which tries it, lets the platform recover from a failure and
 * tries again. Because of that the work must be repeatable: it may run up to `maxAttempts` times,
 * each time on a newly made SettingsFile. Failures of the store and the platform leave `_run` as
 * SecureStorageError.
 */
#include "secure_storage.h"

#include <velmora/engine/plugin_registrar.h>

#include <velmora/support/on_worker.h>

#ifdef _WIN32
#include "windows_storage_platform.h"
#endif

#include <QPointer>

namespace velmora::secure_storage {

using plugins::SecureStorageError;

namespace {

// Each attempt may find one more key missing (a file of an earlier release asks two sources, a
// new file one); more attempts than that would only repeat a fetch.
constexpr int maxAttempts = 4;

// Rethrows the stored exception only to sort it by type. The first handler that matches wins, so
// the particular types stand before std::exception. A SecureStorageError passes through with its
// kind unchanged.
SecureStorageError toStorageError(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SecureStorageError &e) {
        return e;
    } catch (const store::StoreError &e) {
        // The kind is carried over so that callers can tell removed settings from other failures.
        // The Thai text says that the saved settings could not be read and were deleted, and asks
        // for the database connection to be set up again; %1 takes the store's own message.
        if (e.kind() == store::StoreError::Kind::Removed)
            return SecureStorageError(QStringLiteral("อ่านการตั้งค่าที่บันทึกไว้ไม่ได้ จึงลบทิ้งแล้ว "
                                                     "กรุณาตั้งค่าการเชื่อมต่อฐานข้อมูลใหม่ (%1)")
                                          .arg(QString::fromUtf8(e.what()))
                                          .toStdString(),
                                      SecureStorageError::Kind::Removed);
        return SecureStorageError(e.what());
    } catch (const std::exception &e) {
        return SecureStorageError(e.what());
    } catch (...) {
        return SecureStorageError("The settings store failed.");
    }
}

store::Text toText(const QString &s)
{
    return s.toStdU16String();
}

} // namespace

SecureStorage::SecureStorage(std::unique_ptr<StoragePlatform> platform, QObject *parent)
    : QObject(parent)
    , m_platform(std::move(platform))
{
    // One thread: the store's operations on its file never overlap.
    m_worker.setMaxThreadCount(1);
}

// A coroutine still suspended in `_run` finds its QPointer null when it resumes after this, and
// throws instead of touching a member.
SecureStorage::~SecureStorage()
{
    m_worker.waitForDone();
}

// Failures are kept as exception_ptrs because co_await is not allowed inside a handler. When
// `recover` gives true the loop goes round again, when it gives false the failure of the attempt
// is thrown, and when it throws itself its exception takes that failure's place.
QCoro::Task<> SecureStorage::_run(std::function<void(store::SettingsFile &)> work)
{
    const QPointer<SecureStorage> self(this);
    // Called once per operation and not per attempt; the file and the protector are asked for anew
    // each time round, so an attempt can use what `recover` has just fetched.
    m_platform->beginOperation();
    for (int attempt = 1;; ++attempt) {
        std::shared_ptr<store::FileAccess> file = m_platform->fileAccess();
        std::shared_ptr<store::DataProtector> protector = m_platform->protectorForAttempt();
        std::exception_ptr failure;
        // Named tasks and functions throughout: GCC 12 mishandles temporaries in co_await.
        std::function<void()> attemptWork = [file, protector, work] {
            // Made on the worker from the captured shared_ptrs, which keep the file and the
            // protector alive for as long as the attempt runs, even if the platform goes first.
            store::SettingsFile settings(*file, *protector);
            work(settings);
        };
        try {
            QCoro::Task<> attemptDone = onWorker(m_worker, std::move(attemptWork));
            co_await attemptDone;
        } catch (...) {
            failure = std::current_exception();
        }
        // Checked after each suspension and before the next use of a member, as this object may
        // have been destroyed meanwhile.
        if (!self)
            throw SecureStorageError("The settings store was shut down");
        if (!failure)
            co_return;
        bool again = false;
        try {
            // The last attempt is not followed by a recovery, since nothing would use its result:
            // with four attempts there are at most three.
            if (attempt < maxAttempts) {
                QCoro::Task<bool> recovered = m_platform->recover(failure);
                again = co_await recovered;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            throw SecureStorageError("The settings store was shut down");
        if (!again)
            throw toStorageError(failure);
    }
}

// A missing key gives nullopt, a stored empty string gives an empty QString.
QCoro::Task<std::optional<QString>> SecureStorage::read(QString key)
{
    // Shared with the function on the worker, which fills it while this coroutine is suspended. A
    // repeated attempt simply assigns it again.
    auto value = std::make_shared<std::optional<store::Text>>();
    std::function<void(store::SettingsFile &)> work = [value, key = toText(key)](store::SettingsFile &file) {
        *value = file.read(key);
    };
    QCoro::Task<> done = _run(std::move(work));
    co_await done;
    if (!*value)
        co_return std::nullopt;
    co_return QString::fromStdU16String(**value);
}

// Goes through `writeMany` as a list of one, so single and grouped changes take the same path.
QCoro::Task<> SecureStorage::write(QString key, std::optional<QString> value)
{
    std::vector<plugins::SecureStorageChange> changes;
    changes.emplace_back(std::move(key), std::move(value));
    QCoro::Task<> done = writeMany(std::move(changes));
    co_await done;
}

// All changes reach the store in one `write` call within one operation. A nullopt value is passed
// on as nullopt and stays distinct from an empty text. The list is captured and only read, so a
// second attempt gets the same changes.
QCoro::Task<> SecureStorage::writeMany(std::vector<plugins::SecureStorageChange> changes)
{
    std::vector<store::Change> coreChanges;
    coreChanges.reserve(changes.size());
    for (const auto &[key, value] : changes)
        coreChanges.emplace_back(toText(key), value ? std::optional(toText(*value)) : std::nullopt);
    std::function<void(store::SettingsFile &)> work =
        [coreChanges = std::move(coreChanges)](store::SettingsFile &file) { file.write(coreChanges); };
    QCoro::Task<> done = _run(std::move(work));
    co_await done;
}

} // namespace velmora::secure_storage

// The platform is chosen when the plugin is compiled; everything behind the StoragePlatform
// interface is the same code on both systems.
void SecureStoragePluginRegisterWithRegistrar(VelmoraPluginRegistrarRef registrarRef)
{
    auto *registrar = velmora::engine::PluginRegistrar::fromRef(registrarRef);
#ifdef _WIN32
    registrar->publish(
        new velmora::secure_storage::SecureStorage(velmora::secure_storage::WindowsStoragePlatform::forCurrentUser()));
#else
    registrar->publish(
        new velmora::secure_storage::SecureStorage(velmora::secure_storage::LinuxStoragePlatform::forCurrentUser()));
#endif
}

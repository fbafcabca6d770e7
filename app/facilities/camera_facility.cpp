/*
 * Runs camera operations by awaiting the plugin's tasks and turning their failures into
 * CameraError, and passes the plugin's notices on to listeners. A notice enters through an
 * override such as cameraReady(), is queued by post(), and is then handed by deliver() to the
 * matching entries of the table for its kind. The set of open ids ties both halves together:
 * createCamera() adds an id, releaseCamera() removes it, and a listener is accepted only while its
 * id is in the set. So a camera must be created before its notices can be listened to.
 */
#include "facilities/camera_facility.h"

#include <velmora/support/completion.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velmora {

namespace {

// Takes the latch by value, so the coroutine frame keeps its own copy after first() has returned.
template<typename T>
QCoro::Task<T> awaitLatch(Completion<T> latch)
{
    // Awaited into a variable first: GCC 12 mishandles temporaries in "co_return co_await".
    T value = co_await latch;
    co_return value;
}

template<typename T>
QCoro::Task<T> failWith(CameraError error)
{
    throw error;
    // Never reached, but a co_return makes this function a coroutine: the error is kept in the
    // task and thrown where that is awaited, not out of the call.
    co_return T{};
}

// Turns the exception being handled into CameraError; what is not a std::exception passes.
[[noreturn]] void rethrowAsCameraError()
{
    // Call this only from a catch block: a bare throw with no exception being handled ends the
    // program through std::terminate.
    try {
        throw;
    } catch (const CameraError &) {
        // Must come before the std::exception handler, which would match CameraError too and
        // replace its code with "cameraFailure". plugin() throws inside the callers' try blocks,
        // so its "cameraUnavailable" passes through here unchanged.
        throw;
    } catch (const plugins::CameraPluginError &e) {
        throw CameraError(e.code(), e.description());
    } catch (const std::exception &e) {
        throw CameraError(QStringLiteral("cameraFailure"), QString::fromUtf8(e.what()));
    }
}

CameraLensDirection lensDirectionOf(plugins::CameraLens lens)
{
    switch (lens) {
    case plugins::CameraLens::front:
        return CameraLensDirection::front;
    case plugins::CameraLens::back:
        return CameraLensDirection::back;
    case plugins::CameraLens::external:
        // Leaves the switch for the return below, which also serves any value outside the
        // enumerators.
        break;
    }
    return CameraLensDirection::external;
}

plugins::CameraLens lensOf(CameraLensDirection direction)
{
    switch (direction) {
    case CameraLensDirection::front:
        return plugins::CameraLens::front;
    case CameraLensDirection::back:
        return plugins::CameraLens::back;
    case CameraLensDirection::external:
        break;
    }
    return plugins::CameraLens::external;
}

} // namespace

QString qualifiedName(ResolutionLevel level)
{
    // Indexed by the enumerator's value, so the order must match ResolutionLevel: veryHigh is 3
    // and picks the fourth name. A new level needs its name here, or the read runs past the array.
    static const char *const names[] = {"low", "medium", "high", "veryHigh", "ultraHigh", "max"};
    return QStringLiteral("ResolutionLevel.%1").arg(QLatin1String(names[static_cast<int>(level)]));
}

// text() reads the code and the description, so m_what has to stay declared after both. It is
// stored because what() returns a pointer into it.
CameraError::CameraError(QString code, QString description)
    : m_code(std::move(code))
    , m_description(std::move(description))
    , m_what(text().toUtf8())
{
}

QString CameraError::text() const
{
    return m_code + QStringLiteral(": ") + m_description;
}

// --- subscriptions and streams ---

CameraSubscription::CameraSubscription(CameraFacility *facility, quint64 token) : m_facility(facility), m_token(token)
{
}

void CameraSubscription::cancel()
{
    // The QPointer is null once the facility has been destroyed, which makes a late cancel do
    // nothing.
    if (m_facility)
        m_facility->removeListener(m_token);
}

bool CameraSubscription::isActive() const
{
    return m_facility && m_facility->hasListener(m_token);
}

template<typename Notice>
CameraSubscription CameraNoticeStream<Notice>::listen(std::function<void(const Notice &)> onNotice) const
{
    if (!m_facility)
        return {};
    // No end callback is passed, so a plain listener is not told when the camera is released; its
    // subscription just becomes inactive.
    return m_facility->template addListener<Notice>(m_cameraId, std::move(onNotice));
}

template<typename Notice>
QCoro::Task<Notice> CameraNoticeStream<Notice>::first() const
{
    // Not a coroutine itself: the listener is in place before this returns.
    if (!m_facility)
        return failWith<Notice>(
            CameraError(QStringLiteral("cameraUnavailable"), QStringLiteral("The camera facility is gone.")));
    Completion<Notice> latch;
    // Created empty so that the listener can capture it before its token exists, and filled in by
    // the assignment below. Notices are delivered from the event loop, so the listener cannot run
    // before then. The end callback can, when the camera is not open, and it uses only the latch.
    auto subscription = std::make_shared<CameraSubscription>();
    *subscription = m_facility->template addListener<Notice>(
        m_cameraId,
        [latch, subscription](const Notice &notice) {
            latch.resolve(notice);
            // Removes the entry together with its end callback, so a later release does not reject
            // a latch that is already resolved. deliver() runs a copy of this function, which
            // keeps the captures alive past the removal.
            subscription->cancel();
        },
        [latch] {
            latch.reject(CameraError(QStringLiteral("cameraReleased"),
                                     QStringLiteral("The camera was closed before it sent the notice.")));
        });
    return awaitLatch(latch);
}

// --- the facility ---

CameraFacility::CameraFacility(plugins::CameraPlugin *plugin, QObject *parent) : QObject(parent), m_plugin(plugin)
{
    if (m_plugin)
        m_plugin->addNoticeListener(this);
}

CameraFacility::~CameraFacility()
{
    if (m_plugin)
        m_plugin->removeNoticeListener(this);
    // Whoever still waits for a first notice learns that none will come.
    std::vector<std::function<void()>> ends;
    // Moves the callbacks out and empties the tables first; a callback that cancels a subscription
    // then cannot disturb the loop over them.
    auto collect = [&ends](auto &table) {
        for (auto &[token, listener] : table) {
            if (listener.onEnd)
                ends.push_back(std::move(listener.onEnd));
        }
        table.clear();
    };
    collect(m_ready);
    collect(m_closing);
    collect(m_fault);
    for (auto &end : ends)
        end();
}

plugins::CameraPlugin &CameraFacility::plugin()
{
    if (!m_plugin)
        throw CameraError(QStringLiteral("cameraUnavailable"), QStringLiteral("No camera plugin is available."));
    return *m_plugin;
}

QCoro::Task<QList<CameraDescriptor>> CameraFacility::listCameras()
{
    QList<plugins::CameraDevice> devices;
    try {
        devices = co_await plugin().availableCameras();
    } catch (...) {
        rethrowAsCameraError();
    }
    QList<CameraDescriptor> descriptors;
    descriptors.reserve(devices.size());
    for (const plugins::CameraDevice &device : devices)
        descriptors.append({device.name, lensDirectionOf(device.lens), device.sensorOrientation});
    co_return descriptors;
}

QCoro::Task<int> CameraFacility::createCamera(CameraDescriptor descriptor, CaptureSettings settings)
{
    const plugins::CameraDevice device{descriptor.name, lensOf(descriptor.lensDirection), descriptor.sensorOrientation};
    const plugins::CameraOpenSettings open{static_cast<int>(settings.resolution), settings.framesPerSecond,
                                           settings.videoBitrate, settings.audioBitrate, settings.audioEnabled};
    // The facility may be destroyed while the plugin works, so after the await its members are
    // reached only through this pointer.
    QPointer<CameraFacility> self(this);
    int cameraId = -1;
    try {
        cameraId = co_await plugin().createCamera(device, open);
    } catch (...) {
        rethrowAsCameraError();
    }
    // Zero and negative ids are refused here, before the id can enter the open set.
    if (cameraId <= 0)
        throw CameraError(QStringLiteral("invalidCameraId"),
                          QStringLiteral("The camera plugin gave the id %1.").arg(cameraId));
    // From here on listeners and notices for this id are accepted. If the facility has gone, the
    // caller still gets the id.
    if (self)
        self->m_open.insert(cameraId);
    co_return cameraId;
}

QCoro::Task<> CameraFacility::initCamera(int cameraId)
{
    try {
        co_await plugin().initializeCamera(cameraId);
    } catch (...) {
        rethrowAsCameraError();
    }
}

QCoro::Task<QString> CameraFacility::capturePicture(int cameraId)
{
    QString path;
    try {
        path = co_await plugin().takePicture(cameraId);
    } catch (...) {
        rethrowAsCameraError();
    }
    co_return path;
}

QCoro::Task<> CameraFacility::releaseCamera(int cameraId)
{
    QPointer<CameraFacility> self(this);
    try {
        co_await plugin().disposeCamera(cameraId);
    } catch (...) {
        rethrowAsCameraError();
    }
    // Reached only when the plugin succeeded: after a failed dispose the id stays open and its
    // listeners stay registered. If the facility went away meanwhile, its destructor has already
    // ended the streams.
    if (self) {
        // The id goes first, so an end callback that starts listening again is ended at once
        // instead of being registered for a released camera.
        self->m_open.remove(cameraId);
        self->endStreams(cameraId);
    }
}

QWidget *CameraFacility::previewView(int cameraId, QWidget *parent)
{
    // Unlike the operations this does not throw without a plugin; the caller gets an empty widget.
    if (!m_plugin)
        return new QWidget(parent);
    return m_plugin->createPreview(cameraId, parent);
}

// --- listeners ---

template<>
std::map<quint64, CameraFacility::Listener<ReadyNotice>> &CameraFacility::listeners<ReadyNotice>()
{
    // The notice type selects the table at compile time. The general template has no body, so each
    // kind of notice needs a specialisation like this one.
    return m_ready;
}
template<>
std::map<quint64, CameraFacility::Listener<ClosingNotice>> &CameraFacility::listeners<ClosingNotice>()
{
    return m_closing;
}
template<>
std::map<quint64, CameraFacility::Listener<FaultNotice>> &CameraFacility::listeners<FaultNotice>()
{
    return m_fault;
}

template<typename Notice>
CameraSubscription CameraFacility::addListener(int cameraId, std::function<void(const Notice &)> onNotice,
                                               std::function<void()> onEnd)
{
    if (!m_open.contains(cameraId)) {
        // Released (or never created): the stream has ended already.
        if (onEnd)
            onEnd();
        return {};
    }
    // One counter serves all three tables, so a token names at most one listener overall. That
    // lets removeListener() erase it from every table without knowing the kind.
    const quint64 token = m_nextToken++;
    listeners<Notice>().emplace(token, Listener<Notice>{cameraId, std::move(onNotice), std::move(onEnd)});
    return CameraSubscription(this, token);
}

void CameraFacility::removeListener(quint64 token)
{
    m_ready.erase(token);
    m_closing.erase(token);
    m_fault.erase(token);
}

bool CameraFacility::hasListener(quint64 token) const
{
    return m_ready.contains(token) || m_closing.contains(token) || m_fault.contains(token);
}

void CameraFacility::endStreams(int cameraId)
{
    std::vector<std::function<void()>> ends;
    auto collect = [&](auto &table) {
        for (auto it = table.begin(); it != table.end();) {
            if (it->second.cameraId != cameraId) {
                ++it;
                continue;
            }
            if (it->second.onEnd)
                ends.push_back(std::move(it->second.onEnd));
            // erase() returns the next entry; stepping on from the erased iterator would be
            // invalid.
            it = table.erase(it);
        }
    };
    collect(m_ready);
    collect(m_closing);
    collect(m_fault);
    // Run only after all three tables have been walked, because a callback may add or cancel
    // listeners.
    for (auto &end : ends)
        end();
}

template<typename Notice>
void CameraFacility::deliver(const Notice &notice)
{
    if (!m_open.contains(notice.cameraId))
        return;
    auto &table = listeners<Notice>();
    // The tokens are collected first because a listener may change the table while it runs. Tokens
    // ascend, so listeners are called in the order they were added, and one added during this
    // delivery waits for the next notice.
    std::vector<quint64> tokens;
    for (const auto &[token, listener] : table) {
        if (listener.cameraId == notice.cameraId)
            tokens.push_back(token);
    }
    for (quint64 token : tokens) {
        auto it = table.find(token);
        // An earlier listener may have cancelled this one.
        if (it == table.end())
            continue;
        // A copy: the listener may cancel itself while it runs.
        const auto onNotice = it->second.onNotice;
        if (onNotice)
            onNotice(notice);
    }
}

template<typename Notice>
void CameraFacility::post(Notice notice)
{
    // Queued even on the same thread, so the plugin's current call returns before any listener
    // runs. With the facility as context, Qt drops calls still pending when it is destroyed.
    QMetaObject::invokeMethod(
        this, [this, notice] { deliver(notice); }, Qt::QueuedConnection);
}

void CameraFacility::cameraReady(int cameraId, double previewWidth, double previewHeight)
{
    post(ReadyNotice{cameraId, previewWidth, previewHeight});
}

void CameraFacility::cameraClosing(int cameraId)
{
    post(ClosingNotice{cameraId});
}

void CameraFacility::cameraFault(int cameraId, const QString &description)
{
    post(FaultNotice{cameraId, description});
}

// The stream's member templates are defined in this source file, so other files can link only to
// the kinds instantiated here.
template class CameraNoticeStream<ReadyNotice>;
template class CameraNoticeStream<ClosingNotice>;
template class CameraNoticeStream<FaultNotice>;

} // namespace velmora

// Camera control of the home screen: finding, opening, switching and closing cameras, the live
// preview and the picture.
//
// Every operation runs on the UI thread and may interleave with others at its waits; after each
// wait the state is touched only while the screen still exists (the QPointer `self`).
#include "screens/home/home_screen.h"

#include "support/fire_and_forget.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>

namespace velmora {

namespace {

// The non-negative remainder, so that an index stays in range when the list shrinks.
int wrapIndex(int index, qsizetype count)
{
    const int n = int(count);
    return ((index % n) + n) % n;
}

// A screen built without a camera facility behaves like one whose plugin has no cameras.
CameraFacility &facilityOf(const HomeScreenDependencies &deps)
{
    if (!deps.cameraFacility)
        throw CameraError(QStringLiteral("cameraUnavailable"), QStringLiteral("No camera facility is available."));
    return *deps.cameraFacility;
}

constexpr std::chrono::milliseconds kShortMessage{1000};

} // namespace

CaptureSettings HomeScreenState::defaultMediaSettings()
{
    CaptureSettings settings;
    settings.resolution = ResolutionLevel::low;
    settings.framesPerSecond = 15;
    settings.videoBitrate = 200000;
    settings.audioBitrate = 32000;
    settings.audioEnabled = true;
    return settings;
}

QCoro::Task<> HomeScreenState::_fetchCameras()
{
    QPointer<HomeScreenState> self(this);
    QList<CameraDescriptor> found;
    bool failed = false;
    try {
        found = co_await facilityOf(m_deps).listCameras();
    } catch (const CameraError &) {
        failed = true;
    }
    if (!self)
        co_return;
    setState([&] {
        if (failed || found.isEmpty()) {
            cameras.clear();
            cameraIndex = 0;
        } else {
            cameras = found;
            cameraIndex = wrapIndex(cameraIndex, found.size());
            // The camera used last time is selected once, on the first list that has it.
            if (m_rememberedCamera) {
                const auto at = std::find_if(found.cbegin(), found.cend(),
                                             [&](const CameraDescriptor &c) { return c.name == *m_rememberedCamera; });
                if (at != found.cend()) {
                    cameraIndex = int(at - found.cbegin());
                    m_rememberedCamera.reset();
                }
            }
        }
    });
}

QCoro::Task<> HomeScreenState::recheckCameras()
{
    // The press is answered even when the list stays empty.
    QPointer<HomeScreenState> self(this);
    QCoro::Task<> fetching = _fetchCameras();
    co_await std::move(fetching);
    if (self && cameras.isEmpty())
        showInSnackBar(QStringLiteral("ไม่พบกล้อง"));
}

QCoro::Task<> HomeScreenState::_initializeCamera()
{
    QPointer<HomeScreenState> self(this);
    // One camera at a time: a second press while one is opening or open would start a
    // camera that nothing can close any more.
    if (m_cameraOpening || cameraInitialized)
        co_return;
    capturedFile.reset();
    if (cameras.isEmpty())
        co_return;
    m_cameraOpening = true;
    const auto opened = qScopeGuard([self] {
        if (self)
            self->m_cameraOpening = false;
    });

    int newId = -1;
    const int index = wrapIndex(cameraIndex, cameras.size());
    const CameraDescriptor descriptor = cameras.at(index);
    const CaptureSettings settings = mediaSettings;
    QPointer<CameraFacility> facility = m_deps.cameraFacility;
    bool failed = false;
    bool screenGone = false;
    try {
        newId = co_await facilityOf(m_deps).createCamera(descriptor, settings);
        if (!facility)
            throw CameraError(QStringLiteral("cameraUnavailable"), QStringLiteral("The camera facility is gone."));
        if (!self) {
            screenGone = true;
        } else {
            if (errorSubscription)
                errorSubscription->cancel();
            errorSubscription = facility->faultEvents(newId).listen([self](const FaultNotice &notice) {
                if (self)
                    self->onCameraError(notice);
            });
            if (closingSubscription)
                closingSubscription->cancel();
            closingSubscription = facility->closingEvents(newId).listen([self](const ClosingNotice &notice) {
                if (self)
                    self->onCameraClosing(notice);
            });
            // Listen before starting: the camera sends its ready notice while it starts.
            auto ready = facility->readyEvents(newId).first();
            co_await facility->initCamera(newId);
            const ReadyNotice notice = co_await std::move(ready);
            if (!self) {
                screenGone = true;
            } else {
                previewSize = QSizeF(notice.previewWidth, notice.previewHeight);
                m_openedSettings = settings;
                setState([&] {
                    cameraInitialized = true;
                    cameraId = newId;
                    cameraIndex = index;
                });
                if (m_deps.cameraChoice)
                    m_deps.cameraChoice->save({descriptor.name, settings.resolution});
            }
        }
    } catch (const CameraError &) {
        failed = true;
    }

    if (!failed && !screenGone && self && mediaSettings != m_openedSettings) {
        // A level was chosen while this camera was opening: reopen at the level shown, once
        // this opening has finished.
        QTimer::singleShot(0, this, [this] { startDetached(_onResolutionChange(mediaSettings.resolution)); });
        co_return;
    }
    if (screenGone) {
        // Nobody is left to close it: the camera would stay on for the rest of the process.
        if (facility)
            startDetached(facility->releaseCamera(newId));
        co_return;
    }
    if (!failed)
        co_return;

    if (newId >= 0 && facility) {
        try {
            co_await facility->releaseCamera(newId);
        } catch (const CameraError &e) {
            qWarning().noquote() << QStringLiteral("Failed to dispose camera: %1: %2").arg(e.code(), e.description());
        }
    }
    if (!self)
        co_return;
    setState([&] {
        cameraInitialized = false;
        cameraId = -1;
        cameraIndex = 0;
        previewSize.reset();
    });
}

QCoro::Task<> HomeScreenState::_disposeCurrentCamera()
{
    QPointer<HomeScreenState> self(this);
    if (cameraId < 0 || !cameraInitialized)
        co_return;
    const int closing = cameraId;
    try {
        co_await facilityOf(m_deps).releaseCamera(closing);
    } catch (const CameraError &) {
        co_return; // still open: the state stays as it was
    }
    // A camera opened while this one was being released keeps its place.
    if (!self || cameraId != closing)
        co_return;
    setState([&] {
        cameraInitialized = false;
        cameraId = -1;
        previewSize.reset();
    });
}

QCoro::Task<> HomeScreenState::_switchCamera()
{
    QPointer<HomeScreenState> self(this);
    if (cameras.isEmpty())
        co_return;
    cameraIndex = wrapIndex(cameraIndex + 1, cameras.size());
    if (cameraInitialized && cameraId >= 0) {
        co_await _disposeCurrentCamera();
        if (!self)
            co_return;
        co_await _fetchCameras();
        if (!self || cameras.isEmpty())
            co_return;
        co_await _initializeCamera();
    } else {
        co_await _fetchCameras();
    }
}

QCoro::Task<> HomeScreenState::_onResolutionChange(ResolutionLevel level)
{
    QPointer<HomeScreenState> self(this);
    setState([&] {
        CaptureSettings settings = defaultMediaSettings();
        settings.resolution = level;
        mediaSettings = settings;
    });
    // Reopens do not overlap: the one running goes round again until the camera runs at the
    // level last chosen, so exactly one camera ends up open, at the level the list shows.
    if (m_reopening)
        co_return;
    m_reopening = true;
    const auto done = qScopeGuard([self] {
        if (self)
            self->m_reopening = false;
    });
    while (self && cameraInitialized && cameraId >= 0 && m_openedSettings != mediaSettings) {
        co_await _disposeCurrentCamera();
        if (!self || cameraInitialized)
            co_return; // the release failed, or another camera opened meanwhile
        co_await _initializeCamera();
    }
}

QCoro::Task<> HomeScreenState::_takePicture()
{
    QPointer<HomeScreenState> self(this);
    QString path;
    try {
        path = co_await facilityOf(m_deps).capturePicture(cameraId);
    } catch (const CameraError &) {
        co_return; // nothing changes and nothing is shown
    }
    if (!self)
        co_return;
    // The card number is the operator's next entry; moved before the camera closes, so that
    // the take-picture button going disabled does not hand the focus to the HN input, where
    // the next keystroke would replace the HN.
    if (QWidget *focused = QApplication::focusWidget();
        m_widget->isVisible() && (!focused || m_widget->isAncestorOf(focused)))
        cardController->requestFocus();
    // The camera closes after every picture.
    startDetached(_disposeCurrentCamera());
    setState([&] { capturedFile = path; });
    // The folder as the operator's system writes it (backslashes on Windows).
    showInSnackBar(QStringLiteral("Picture captured to: ") + QDir::toNativeSeparators(path));
}

// Both listeners are reached only through a guard that drops them once the screen is gone.
void HomeScreenState::onCameraError(const FaultNotice &notice)
{
    if (ScaffoldMessenger *messenger = scaffoldMessengerKey.currentState())
        messenger->showSnackBar(QStringLiteral("Error: ") + notice.description);
    startDetached(_disposeCurrentCamera());
    startDetached(_fetchCameras());
}

void HomeScreenState::onCameraClosing(const ClosingNotice &)
{
    showInSnackBar(QStringLiteral("Camera is closing"));
}

void HomeScreenState::showInSnackBar(const QString &text)
{
    if (ScaffoldMessenger *messenger = scaffoldMessengerKey.currentState())
        messenger->showSnackBar(text, kShortMessage);
}

QWidget *HomeScreenState::_buildPreview()
{
    if (!m_deps.cameraFacility)
        return nullptr;
    return m_deps.cameraFacility->previewView(cameraId);
}

void HomeScreenState::dispose()
{
    startDetached(_disposeCurrentCamera());
    if (errorSubscription) {
        errorSubscription->cancel();
        errorSubscription.reset();
    }
    if (closingSubscription) {
        closingSubscription->cancel();
        closingSubscription.reset();
    }
}

} // namespace velmora

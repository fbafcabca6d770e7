#pragma once
// The working screen of the desk: the hospital banner, the camera with its picture, the form
// with HN and card number, the patient's name as the hospital database knows it, and the
// button that sends the authentication request.
//
// The screen keeps the usual split: `HomeScreenState` is the record of everything the screen
// shows, with the steps that change it; `HomeScreenView` (home_screen_view.h) holds the
// widgets and refreshes them from the record after every change (setState). The steps are
// thin: what is not about the screen (the lookup, the upload, the settings) is the desk's.
// Every task that waits (settings load, camera, lookup, upload) touches the state again only
// if the screen still exists, which the tasks check through a QPointer to the state after
// each wait.

#include "config/camera_choice.h"
#include "desk/patient_lookup.h"
#include "facilities/camera_facility.h"
#include "widgets/form.h"
#include "widgets/snack_bar.h"
#include "widgets/text_controller.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AlertDialogFacility;
class AuthenticationUpload;
class HomeScreenView;
class Navigator;
class SettingsStore;

// What the screen works with, handed in by whoever builds it (the application, or a test with
// fakes). None of it is owned by the screen.
struct HomeScreenDependencies {
    SettingsStore *settingsStore = nullptr;
    AlertDialogFacility *alerts = nullptr;
    // Guarded: the screen releases its camera when it goes away, which may be after the
    // facility is gone at shutdown.
    QPointer<CameraFacility> cameraFacility;
    // The screen stack; when null, the navigator that holds the screen is used.
    Navigator *navigator = nullptr;
    // Builds the settings screen that goToSetting pushes. Empty: the connection settings
    // screen over the same store and alerts.
    std::function<QWidget *()> settingScreenFactory;
    // The local time, for the upload's timestamp. Empty: the system clock.
    std::function<QDateTime()> clock;
    // The camera and level used last, remembered per user; null remembers nothing.
    CameraChoiceStore *cameraChoice = nullptr;
    // Sends the authentication request and keeps what did not arrive. Null: no upload is
    // possible (Authentication then says so).
    AuthenticationUpload *upload = nullptr;
};

class HomeScreen;

// The picture key: the operator's hands stay on the keyboard through the whole desk task.
inline constexpr Qt::Key kPictureKey = Qt::Key_F2;

class HomeScreenState : public QObject {
    Q_OBJECT
public:
    explicit HomeScreenState(HomeScreen *widget, HomeScreenDependencies dependencies);
    ~HomeScreenState() override;

    HomeScreen *widget() const { return m_widget; }
    const HomeScreenDependencies &dependencies() const { return m_deps; }

    // ---- The state record ----
    // The connection values as loaded; the password is not among them: the patient lookup
    // holds the login (desk/patient_lookup.h).
    std::optional<QString> hospCode;
    std::optional<QString> hospName;
    std::optional<QString> host;
    std::optional<QString> port;
    std::optional<QString> userName;
    std::optional<QString> databaseName;
    std::optional<QString> pname;
    std::optional<QString> fname; // absent: no patient found
    std::optional<QString> lname;
    // The HN that pname, fname and lname were found for. The name is shown and sent only
    // while the HN input holds this HN; a lookup pending or failed for another HN leaves it
    // unusable.
    QString patientHn;
    QList<CameraDescriptor> cameras;
    int cameraIndex = 0;
    int cameraId = -1;
    bool cameraInitialized = false;
    std::optional<QSizeF> previewSize;
    CaptureSettings mediaSettings = defaultMediaSettings();
    std::optional<CameraSubscription> errorSubscription;
    std::optional<CameraSubscription> closingSubscription;
    FormKey formKey;
    // The texts of the HN and card number inputs: text() reads, setText() is a program edit
    // (no lookup).
    TextController *const hnController = new TextController(this);
    TextController *const cardController = new TextController(this);
    std::optional<QString> capturedFile; // path of the last picture taken
    // The picture a request was last made with, and the HN it was made for. A picture
    // belongs to the patient it was sent for: it goes with no other HN.
    struct SentPicture {
        QString path;
        QString hn;
    };
    std::optional<SentPicture> sentPicture;
    std::optional<QString> _image; // path of the file being uploaded
    bool uploading = false;
    QString fileSize = QStringLiteral("0");
    std::optional<QString> uploadStatusText;
    // Lookups under way; the screen shows a busy sign while there is one.
    int lookupsRunning = 0;
    // The HN whose last lookup failed: while the input holds it, the result block says so
    // (until a lookup of it answers).
    std::optional<QString> lookupFailedHn;
    double uploadProgress = 0.0;
    // Why the last upload did not arrive, one Thai line; absent after a delivered one.
    std::optional<QString> uploadFailureText;
    // The line is about a request kept in the outbox: it goes once nothing waits there.
    bool uploadFailureKept = false;
    // Requests waiting in the outbox, and when the next try is.
    qsizetype outboxWaiting = 0;
    std::optional<QDateTime> outboxNextTry;
    ScaffoldMessengerKey scaffoldMessengerKey;

    static CaptureSettings defaultMediaSettings();

    // Applies `change` whole, then refreshes every widget from the state.
    void setState(const std::function<void()> &change);

    // ---- Start-up, settings and layout ----
    // Starts the camera enumeration and the settings load side by side.
    void initState();
    // Loads the seven connection values; opens the settings screen when no host is stored.
    QCoro::Task<> initPlatformState();
    // Opens the settings screen and reloads the settings when it closes with a result.
    QCoro::Task<> goToSetting();
    // Makes the widgets once, through the view; refresh() then keeps them in step with the
    // state. Both are defined beside the view, in home_screen_view.cpp.
    void build();

    // The screen goes away: closes the camera and drops the notice listeners.
    void dispose();

    // ---- Patient lookup ----
    // Looks the HN up and shows the patient's name (or the not-found line); a failure shows
    // the database failure alert. Nobody waits for it.
    QCoro::Task<> personDataGet(QString hn);
    // True when the name in the state was found for the HN now in the input.
    bool nameMatchesInput() const;
    // True when the last lookup of the HN now in the input failed.
    bool lookupFailedForInput() const;

    // ---- Authentication upload ----
    void submitAuthentication();
    QCoro::Task<> setAuthenData(QString file);
    void successDialog();
    // The request did not arrive and waits in the outbox: said once, and "ตกลง" readies the
    // screen for the next patient as after a success.
    void keptDialog(const QString &reason);
    // True unless the picture on screen was sent for another HN than the input's.
    bool pictureFitsInput() const;

private:
    friend class HomeScreen;
    // The camera steps are the layout's: only the view calls them.
    friend class HomeScreenView;

    // ---- Camera control ----
    QCoro::Task<> _fetchCameras();
    QCoro::Task<> _initializeCamera();
    QCoro::Task<> _disposeCurrentCamera();
    QCoro::Task<> _switchCamera();
    QCoro::Task<> _onResolutionChange(ResolutionLevel level);
    QCoro::Task<> _takePicture();
    // The re-check button: enumerates again and says so when still no camera is found.
    QCoro::Task<> recheckCameras();
    // The live preview of the open camera; the layout owns and sizes it.
    QWidget *_buildPreview();

    void refresh();
    void onCameraError(const FaultNotice &notice);
    void onCameraClosing(const ClosingNotice &notice);
    void showInSnackBar(const QString &text);
    void settingsRemoved(const QString &description);
    // The upload's progress callback: bytes of the body sent so far, of `total`.
    void onUploadProgress(qint64 sent, qint64 total);
    // Reads the outbox's count and next try into the state.
    void refreshOutbox();
    // No picture, no name, empty inputs, the focus on the HN: the next patient.
    void readyForNextPatient();
    QString patientNameText() const;
    QDateTime now() const;
    Navigator *navigator() const;

    HomeScreen *m_widget;
    HomeScreenDependencies m_deps;
    // Camera guards: an opening is under way; a reopen at a new level is under way; the
    // settings the open camera was opened with; the camera of the last session, until found.
    bool m_cameraOpening = false;
    bool m_reopening = false;
    CaptureSettings m_openedSettings;
    std::optional<QString> m_rememberedCamera;
    PatientLookup m_lookup;
    // Pictures the service has taken or the outbox keeps a copy of: deleted as soon as they
    // are no longer on screen.
    QStringList m_deliveredPictures;
    void dropDeliveredPictures();

    // Made by build().
    HomeScreenView *m_view = nullptr;
};

class HomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreen(HomeScreenDependencies dependencies, QWidget *parent = nullptr);
    ~HomeScreen() override;

    HomeScreenState *state() const { return m_state; }
    HomeScreenView *view() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    HomeScreenState *createState(HomeScreenDependencies dependencies);

    HomeScreenState *m_state;
    bool m_focusGiven = false;
};

} // namespace velmora

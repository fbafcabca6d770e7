#pragma once
// The widgets of the home screen: made once by a few builders, one per part of the screen,
// and refreshed from the state record after every change. The view holds no state of the
// desk's: what it shows it reads from HomeScreenState, and what the operator does it hands to
// the state's steps.

#include <QObject>
#include <QPointer>
#include <QString>

class QBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace velmora {

class BusySign;
class DropDown;
class Form;
class HomeScreen;
class HomeScreenState;
class OutlinedTextField;

class HomeScreenView : public QObject {
    Q_OBJECT
public:
    HomeScreenView(HomeScreen *screen, HomeScreenState *state);

    // Makes every widget of the screen, then shows the state.
    void build();
    // Brings every widget in step with the state.
    void refresh();

    OutlinedTextField *hnInput() const { return m_hnInput; }
    OutlinedTextField *cardInput() const { return m_cardInput; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The builders, top to bottom and left to right.
    QWidget *buildTitleBar();
    QWidget *buildCameraColumn();
    QWidget *buildCameraControls(QWidget *parent);
    QWidget *buildPictureArea(QWidget *parent);
    void buildTakePicture(QWidget *parent, QVBoxLayout *column);
    QWidget *buildForm();
    void buildInputs(Form *form, QVBoxLayout *column);
    void buildUploadPanel(Form *form, QVBoxLayout *column);
    void buildResultBlock(Form *form, QVBoxLayout *column);

    void refreshCamera();
    void refreshPicture();
    void refreshUpload();
    void refreshName();
    // Digits typed while a button of the screen has the focus are the HN's.
    bool sendDigitToHn(QObject *watched, QEvent *event);

    HomeScreen *m_screen;
    HomeScreenState *m_state;

    QLabel *m_banner = nullptr;
    QPushButton *m_recheckCameraButton = nullptr;
    QWidget *m_cameraRow = nullptr;
    DropDown *m_resolutionSelector = nullptr;
    QTimer *m_resolutionSettle = nullptr;
    QPushButton *m_cameraToggleButton = nullptr;
    QWidget *m_switchCameraSpace = nullptr;
    QPushButton *m_switchCameraButton = nullptr;
    QWidget *m_pictureArea = nullptr;
    QLabel *m_capturedPicture = nullptr;
    QWidget *m_previewBox = nullptr;
    QPointer<QWidget> m_preview;
    int m_previewCameraId = -1;
    QLabel *m_placeholder = nullptr;
    QLabel *m_previewSizeLabel = nullptr;
    QPushButton *m_takePictureButton = nullptr;
    OutlinedTextField *m_hnInput = nullptr;
    OutlinedTextField *m_cardInput = nullptr;
    QWidget *m_uploadPanel = nullptr;
    QProgressBar *m_uploadProgressBar = nullptr;
    QLabel *m_uploadStatusLabel = nullptr;
    QLabel *m_uploadNotice = nullptr;
    QLabel *m_patientName = nullptr;
    BusySign *m_lookupBusy = nullptr;
    QPushButton *m_authenticationButton = nullptr;
    QString m_shownPicturePath;
    bool m_patientNameRed = false;
};

} // namespace velmora

#include "screens/home/home_screen.h"

#include "desk/authentication_upload.h"
#include "desk/connection_settings.h"
#include "facilities/alert_dialog_facility.h"
#include "navigation/navigator.h"
#include "screens/settings/mysql_setting.h"
#include "support/errors.h"
#include "support/fire_and_forget.h"
#include "theme.h"
#include "widgets/busy_sign.h"
#include "widgets/outlined_text_field.h"
#include "widgets/symbol_icon.h"

#include <velmora/plugins/secure_storage_plugin.h>
#include <velmora/version_info.h>

#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <QVBoxLayout>

namespace velmora {

namespace {

// How long the resolution list must rest before the camera reopens at the level it shows.
constexpr std::chrono::milliseconds kResolutionSettle{350};

const QString notFoundText = QStringLiteral("ไม่พบข้อมูลบุคคลนี้ในฐานข้อมูลของท่าน โปรดตรวจสอบ");

QLabel *makeLabel(const QString &text, QWidget *parent, int pixelSize = fontSizes::body, bool bold = false)
{
    auto *label = new QLabel(text, parent);
    if (pixelSize > 0)
        label->setFont(pixelFont(label->font(), pixelSize, bold));
    return label;
}

// A green button with white icon and label and fully rounded ends (at least 60 high, or the
// radius of 30 would not be drawn at all).
QPushButton *makePillButton(const QString &text, char32_t icon, int iconSize, QFont font, int width, QWidget *parent)
{
    auto *button = new QPushButton(symbolIcon(icon, colours::onAction), text, parent);
    button->setIconSize(QSize(iconSize, iconSize));
    button->setFont(font);
    button->setFixedWidth(width);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(filledButtonStyleSheet(colours::action, 60));
    return button;
}

// Wraps `w` with `margin` pixels on every side, as a fixed-size block in a column.
QWidget *padded(QWidget *w, int margin, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *l = new QVBoxLayout(box);
    l->setContentsMargins(margin, margin, margin, margin);
    l->addWidget(w);
    return box;
}

QString orEmpty(const std::optional<QString> &value)
{
    return value.value_or(QString());
}

// Runs `run` once, just after the application's first window was exposed and painted, or
// after a second at the latest (a screen that is never shown).
class FirstPaintHook : public QObject {
public:
    FirstPaintHook(QObject *context, std::function<void()> run) : QObject(context), m_run(std::move(run))
    {
        qApp->installEventFilter(this);
        QTimer::singleShot(std::chrono::seconds(1), this, [this] { fire(); });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && watched->isWindowType() && static_cast<QWindow *>(watched)->isExposed()) {
            // The window paints and flushes while the expose is handled: after that.
            QTimer::singleShot(0, this, [this] { fire(); });
        }
        return false;
    }

private:
    void fire()
    {
        if (!m_run)
            return;
        qApp->removeEventFilter(this);
        auto run = std::move(m_run);
        m_run = nullptr;
        run();
        deleteLater();
    }

    std::function<void()> m_run;
};

void afterFirstPaint(QObject *context, std::function<void()> run)
{
    new FirstPaintHook(context, std::move(run));
}

} // namespace

// ---- HomeScreen ----

HomeScreen::HomeScreen(HomeScreenDependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_state(createState(std::move(dependencies)))
{
    setObjectName(QStringLiteral("homeScreen"));
    m_state->build();
    // Start once the screen has its place on the stack, so that a settings screen opened at
    // start lands over it and not under it.
    QTimer::singleShot(0, m_state, &HomeScreenState::initState);
}

HomeScreen::~HomeScreen()
{
    m_state->dispose();
}

HomeScreenState *HomeScreen::createState(HomeScreenDependencies dependencies)
{
    return new HomeScreenState(this, std::move(dependencies));
}

void HomeScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_focusGiven) {
        m_focusGiven = true;
        if (auto *button = findChild<QPushButton *>(QStringLiteral("authenticationButton")))
            button->setFocus(Qt::OtherFocusReason);
    }
}

// ---- HomeScreenState: record, refresh ----

HomeScreenState::HomeScreenState(HomeScreen *widget, HomeScreenDependencies dependencies)
    : QObject(widget)
    , m_widget(widget)
    , m_deps(std::move(dependencies))
{
    if (m_deps.upload) {
        QObject::connect(m_deps.upload, &AuthenticationUpload::outboxChanged, this, [this] { _refreshOutbox(); });
        QObject::connect(m_deps.upload, &AuthenticationUpload::keptRequestRefused, this,
                         [this](const QString &, const QString &reason) {
                             setState([&] { uploadFailureText = QStringLiteral("ส่งซ้ำไม่สำเร็จ: ") + reason; });
                         });
        outboxWaiting = m_deps.upload->waiting();
        outboxNextTry = m_deps.upload->nextTry();
    }
}

HomeScreenState::~HomeScreenState() = default;

void HomeScreenState::setState(const std::function<void()> &change)
{
    change();
    _dropDeliveredPictures();
    refresh();
}

void HomeScreenState::_dropDeliveredPictures()
{
    // A patient's photo stays on the disk no longer than it is needed.
    for (qsizetype i = m_deliveredPictures.size() - 1; i >= 0; --i) {
        if (m_deliveredPictures[i] != capturedFile) {
            QFile::remove(m_deliveredPictures[i]);
            m_deliveredPictures.removeAt(i);
        }
    }
}

void HomeScreenState::_refreshOutbox()
{
    if (!m_deps.upload)
        return;
    setState([this] {
        outboxWaiting = m_deps.upload->waiting();
        outboxNextTry = m_deps.upload->nextTry();
    });
}

QDateTime HomeScreenState::_now() const
{
    return m_deps.clock ? m_deps.clock() : QDateTime::currentDateTime();
}

Navigator *HomeScreenState::_navigator() const
{
    return m_deps.navigator ? m_deps.navigator : Navigator::of(m_widget);
}

// ---- Start-up and settings ----

void HomeScreenState::initState()
{
    // The camera and level of the last session are the defaults of this one.
    if (const auto choice = m_deps.cameraChoice ? m_deps.cameraChoice->load() : std::nullopt) {
        m_rememberedCamera = choice->cameraName;
        setState([&] { mediaSettings.resolution = choice->resolution; });
    }
    // Listing the cameras loads the camera stack, dozens of libraries: only once the window
    // has been painted on screen, so that the desk shows as early as it can.
    QPointer<HomeScreenState> self(this);
    afterFirstPaint(this, [self] {
        if (self)
            startDetached(self->_fetchCameras());
    });
    startDetached(initPlatformState());
}

QCoro::Task<> HomeScreenState::initPlatformState()
{
    QPointer<HomeScreenState> self(this);
    ConnectionSettings stored;
    try {
        QCoro::Task<ConnectionSettings> reading = ConnectionSettings::read(*m_deps.settingsStore);
        stored = co_await reading;
    } catch (const plugins::SecureStorageError &e) {
        // The store removed a file it could not read: say so at once and offer the settings.
        if (e.kind() != plugins::SecureStorageError::Kind::Removed || !self)
            throw;
        self->_settingsRemoved(QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self)
        co_return;

    if (!stored.host) {
        startDetached(goToSetting());
        co_return;
    }

    // Every value but the host must be there (a confirmed save stores all seven); the ones
    // before a missing value stay set and the gap is reported.
    std::optional<QString> *const fields[] = {&hospCode, &hospName, &host, &port, &userName, &password, &databaseName};
    qsizetype missing = -1;
    setState([&] {
        for (qsizetype i = 0; i < ConnectionSettings::keys().size(); ++i) {
            if (!stored.at(i)) {
                missing = i;
                return;
            }
            *fields[i] = stored.at(i);
        }
    });
    if (missing >= 0)
        throw AbsentValueError(QStringLiteral("No stored value for \"%1\"").arg(ConnectionSettings::keys()[missing]));
}

void HomeScreenState::_settingsRemoved(const QString &description)
{
    if (!m_deps.alerts)
        return;
    AlertRequest request = AlertRequest::errorNotice(
        m_widget, QStringLiteral("การตั้งค่าที่บันทึกไว้อ่านไม่ได้และถูกลบแล้ว"), description);
    // "ตกลง" closes the alert; the other button opens the settings screen.
    request.confirmLabel = QStringLiteral("ตั้งค่าการเชื่อมต่อ");
    request.confirmColor = AlertRequest::defaultConfirmColor();
    QPointer<HomeScreenState> self(this);
    request.onConfirm = [self] {
        if (self)
            startDetached(self->goToSetting());
    };
    m_deps.alerts->showAlert(std::move(request));
}

QCoro::Task<> HomeScreenState::goToSetting()
{
    QPointer<HomeScreenState> self(this);
    Navigator *navigator = _navigator();
    if (!navigator)
        throw std::logic_error("the home screen is on no screen stack");
    QWidget *page = m_deps.settingScreenFactory ? m_deps.settingScreenFactory()
                                               : new MysqlSetting(m_deps.settingsStore, m_deps.alerts);
    const QVariant result = co_await navigator->push(page);
    if (!self)
        co_return;
    // Back on the desk, the operator's next entry is an HN (the settings screen's focus went
    // with it).
    if (m_widget->isVisible())
        hnController->setFocus(Qt::OtherFocusReason);
    if (!result.isValid())
        co_return;
    co_await initPlatformState();
}

// ---- Patient lookup ----

QCoro::Task<> HomeScreenState::personDataGet(QString hn)
{
    QPointer<HomeScreenState> self(this);
    // The edit leaves the name without its HN: refreshed now, so the old name goes at once;
    // the busy sign stays while any lookup runs.
    setState([&] { ++lookupsRunning; });
    const auto finished = qScopeGuard([self] {
        if (self)
            self->setState([s = self.data()] { --s->lookupsRunning; });
    });
    // Taken now: the settings may be reloaded while the lookup waits.
    const DatabaseLogin login{orEmpty(host), port, orEmpty(userName), orEmpty(password), orEmpty(databaseName)};
    std::exception_ptr failure;
    try {
        QCoro::Task<LookupAnswer> finding = m_lookup.find(login, hn);
        const LookupAnswer answer = co_await std::move(finding);
        // Only the newest lookup, and only while its HN is still the one in the input, may
        // change the name: a slow answer for an earlier text must not replace the current one.
        if (self && answer.newest && hnController->text() == answer.hn) {
            setState([&] {
                pname = answer.name.pname;
                fname = answer.name.fname;
                lname = answer.name.lname;
                patientHn = answer.hn;
            });
        }
        failure = answer.closeFailure;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self)
        co_return;
    // The name in the state belongs to another HN than the input's (the edit changed it), so
    // it is neither shown nor sent: nothing to undo here.
    AlertRequest request = AlertRequest::errorBanner(m_widget, QStringLiteral("การเชื่อมต่อฐานข้อมูลล้มเหลว"),
                                                     exceptionText(failure));
    request.onConfirm = [] {};
    m_deps.alerts->showAlert(std::move(request));
}

bool HomeScreenState::nameMatchesInput() const
{
    return hnController && hnController->text() == patientHn;
}

// ---- Layout ----

void HomeScreenState::build()
{
    QWidget *root = m_widget;
    auto *rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);

    // Title bar.
    auto *titleBar = new QWidget(root);
    titleBar->setObjectName(QStringLiteral("titleBar"));
    titleBar->setAutoFillBackground(true);
    QPalette barPalette = titleBar->palette();
    barPalette.setColor(QPalette::Window, colours::titleBar);
    titleBar->setPalette(barPalette);
    titleBar->setFixedHeight(56);
    auto *titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setContentsMargins(16, 0, 8, 0);
    auto *title = makeLabel(QStringLiteral("Velmora"), titleBar, 22);
    title->setObjectName(QStringLiteral("titleText"));
    auto *settingsButton = new QToolButton(titleBar);
    settingsButton->setObjectName(QStringLiteral("settingsButton"));
    settingsButton->setIcon(symbolIcon(symbols::settings, colours::ink));
    settingsButton->setIconSize(QSize(30, 30));
    settingsButton->setAutoRaise(true);
    settingsButton->setCursor(Qt::PointingHandCursor);
    settingsButton->setStyleSheet(iconButtonStyleSheet());
    settingsButton->setToolTip(QStringLiteral("Connection Setting"));
    settingsButton->setAccessibleName(QStringLiteral("ตั้งค่าการเชื่อมต่อ"));
    QObject::connect(settingsButton, &QToolButton::clicked, this, [this] { startDetached(goToSetting()); });
    titleLayout->addWidget(title);
    titleLayout->addStretch();
    titleLayout->addWidget(settingsButton);
    rootLayout->addWidget(titleBar);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addSpacing(50);
    rootLayout->addLayout(body, 1);

    // Camera column.
    auto *cameraColumn = new QWidget(root);
    cameraColumn->setObjectName(QStringLiteral("cameraColumn"));
    cameraColumn->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto *cam = new QVBoxLayout(cameraColumn);
    cam->setContentsMargins(28, 28, 28, 28);
    cam->setSpacing(0);
    m_banner = makeLabel(QString(), cameraColumn, 30, true);
    m_banner->setObjectName(QStringLiteral("bannerTitle"));
    m_banner->setTextFormat(Qt::PlainText); // the hospital's name comes from its database
    cam->addWidget(m_banner);
    auto *caption = makeLabel(QStringLiteral("หน่วยบริการที่ให้บริการ"), cameraColumn);
    caption->setObjectName(QStringLiteral("bannerCaption"));
    cam->addWidget(caption);

    m_recheckCameraButton = new QPushButton(QStringLiteral("โปรดตรวจสอบว่ามีกล้องติดตั้งไว้อย่างถูกต้อง"), cameraColumn);
    m_recheckCameraButton->setObjectName(QStringLiteral("recheckCameraButton"));
    m_recheckCameraButton->setStyleSheet(controlStyleSheet());
    QObject::connect(m_recheckCameraButton, &QPushButton::clicked, this, [this] { startDetached(_recheckCameras()); });
    cam->addWidget(m_recheckCameraButton);

    m_cameraRow = new QWidget(cameraColumn);
    m_cameraRow->setObjectName(QStringLiteral("cameraRow"));
    auto *row = new QHBoxLayout(m_cameraRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch();
    m_resolutionSelector = new QComboBox(m_cameraRow);
    m_resolutionSelector->setObjectName(QStringLiteral("resolutionSelector"));
    m_resolutionSelector->setStyleSheet(controlStyleSheet());
    for (ResolutionLevel level : kResolutionLevels)
        m_resolutionSelector->addItem(qualifiedName(level));
    // The wheel over the list and the arrow keys choose a level per notch: the list shows it
    // at once, and the camera reopens once the choice has settled. The wheel only counts
    // while the list has the focus, so scrolling past it changes nothing.
    m_resolutionSelector->setFocusPolicy(Qt::StrongFocus);
    m_resolutionSelector->installEventFilter(this);
    m_resolutionSettle = new QTimer(this);
    m_resolutionSettle->setSingleShot(true);
    m_resolutionSettle->setInterval(kResolutionSettle);
    QObject::connect(m_resolutionSettle, &QTimer::timeout, this,
                     [this] { startDetached(_onResolutionChange(mediaSettings.resolution)); });
    QObject::connect(m_resolutionSelector, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= int(kResolutionLevels.size()))
            return;
        setState([&] { mediaSettings.resolution = kResolutionLevels[index]; });
        m_resolutionSettle->start();
    });
    row->addWidget(m_resolutionSelector);
    row->addSpacing(20);
    m_cameraToggleButton = new QPushButton(m_cameraRow);
    m_cameraToggleButton->setObjectName(QStringLiteral("cameraToggleButton"));
    m_cameraToggleButton->setStyleSheet(controlStyleSheet());
    QObject::connect(m_cameraToggleButton, &QPushButton::clicked, this, [this] {
        if (cameraInitialized)
            startDetached(_disposeCurrentCamera());
        else
            startDetached(_initializeCamera());
    });
    row->addWidget(m_cameraToggleButton);
    row->addSpacing(5);
    m_switchCameraSpace = new QWidget(m_cameraRow);
    m_switchCameraSpace->setFixedWidth(5);
    row->addWidget(m_switchCameraSpace);
    m_switchCameraButton = new QPushButton(QStringLiteral("สลับกล้อง"), m_cameraRow);
    m_switchCameraButton->setObjectName(QStringLiteral("switchCameraButton"));
    m_switchCameraButton->setStyleSheet(controlStyleSheet());
    QObject::connect(m_switchCameraButton, &QPushButton::clicked, this, [this] { startDetached(_switchCamera()); });
    row->addWidget(m_switchCameraButton);
    row->addStretch();
    cam->addWidget(m_cameraRow);

    auto *spacer = new QWidget(cameraColumn);
    spacer->setObjectName(QStringLiteral("cameraColumnSpacer"));
    spacer->setFixedSize(500, 16);
    cam->addWidget(spacer);

    // Picture area: the picture taken, the live preview, or a placeholder.
    m_pictureArea = new QWidget(cameraColumn);
    m_pictureArea->setObjectName(QStringLiteral("pictureArea"));
    auto *picture = new QVBoxLayout(m_pictureArea);
    picture->setContentsMargins(0, 0, 0, 0);
    picture->setSpacing(0);
    m_capturedPicture = new QLabel(m_pictureArea);
    m_capturedPicture->setObjectName(QStringLiteral("capturedPicture"));
    m_capturedPicture->setAlignment(Qt::AlignCenter);
    m_capturedPicture->setFixedHeight(280);
    picture->addWidget(m_capturedPicture);
    m_previewBox = new QWidget(m_pictureArea);
    m_previewBox->setObjectName(QStringLiteral("previewBox"));
    auto *previewLayout = new QHBoxLayout(m_previewBox);
    previewLayout->setContentsMargins(0, 10, 0, 10);
    picture->addWidget(m_previewBox);
    m_placeholder = new QLabel(m_pictureArea);
    m_placeholder->setObjectName(QStringLiteral("picturePlaceholder"));
    m_placeholder->setPixmap(symbolIcon(symbols::placeholderImage, colours::placeholder).pixmap(90, 90));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setFixedHeight(280);
    m_placeholder->setAccessibleName(QStringLiteral("ยังไม่มีภาพ"));
    picture->addWidget(m_placeholder);
    cam->addWidget(m_pictureArea);

    m_previewSizeLabel = makeLabel(QString(), cameraColumn);
    m_previewSizeLabel->setObjectName(QStringLiteral("previewSizeLabel"));
    m_previewSizeLabel->setAlignment(Qt::AlignCenter);
    cam->addWidget(m_previewSizeLabel);
    cam->addSpacing(16);

    m_takePictureButton = makePillButton(QStringLiteral("ถ่ายภาพ"), symbols::camera, 20,
                                        pixelFont(root->font(), 16), 200, cameraColumn);
    m_takePictureButton->setObjectName(QStringLiteral("takePictureButton"));
    QObject::connect(m_takePictureButton, &QPushButton::clicked, this, [this] { startDetached(_takePicture()); });
    // The picture key, from anywhere on the screen: opens the camera when it is closed, and
    // takes the picture when it runs.
    auto *pictureKey = new QShortcut(QKeySequence(kPictureKey), m_widget);
    pictureKey->setObjectName(QStringLiteral("pictureKey"));
    pictureKey->setContext(Qt::WidgetWithChildrenShortcut);
    pictureKey->setAutoRepeat(false);
    QObject::connect(pictureKey, &QShortcut::activated, this, [this] {
        if (cameraInitialized)
            startDetached(_takePicture());
        else if (!cameras.isEmpty())
            startDetached(_initializeCamera());
    });
    m_takePictureButton->setToolTip(QStringLiteral("F2"));
    cam->addWidget(m_takePictureButton, 0, Qt::AlignHCenter);
    cam->addStretch(1);
    auto *version = makeLabel(QStringLiteral(VELMORA_APP_VERSION_LINE), cameraColumn, fontSizes::label);
    version->setObjectName(QStringLiteral("versionLabel"));
    cam->addWidget(version);
    body->addWidget(cameraColumn);

    // Form area.
    auto *form = new Form(root);
    form->setObjectName(QStringLiteral("authenticationForm"));
    formKey.attach(form);
    auto *col = new QVBoxLayout(form);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(0);
    col->addSpacing(40);
    auto *heading = makeLabel(QStringLiteral("Authentication Data"), form, 30, true);
    heading->setObjectName(QStringLiteral("formHeading"));
    col->addWidget(heading);
    col->addWidget(makeLabel(QStringLiteral("ถ่ายภาพพร้อมบัตรและใส่ข้อมูลให้ครบถ้วน"), form));
    col->addSpacing(20);

    hnController = new OutlinedTextField(QStringLiteral("หมายเลข HN"), form);
    hnController->setObjectName(QStringLiteral("hnInput"));
    hnController->setFixedWidth(400);
    hnController->setLeadingIcon(symbolIcon(symbols::badge, colours::ink));
    hnController->setAllowedCharacters(QRegularExpression(QStringLiteral("[0-9]")));
    hnController->setValidator([](const QString &text) {
        return text.isEmpty() ? QStringLiteral("ใส่หมายเลข HN ของผู้ป่วย") : QString();
    });
    // Only the operator's edits look the patient up; setText() from the program does not.
    QObject::connect(hnController, &OutlinedTextField::textEdited, this,
                     [this](const QString &text) { startDetached(personDataGet(text)); });
    QObject::connect(hnController, &OutlinedTextField::returnPressed, this,
                     [this] { startDetached(personDataGet(hnController->text())); });
    col->addWidget(padded(hnController, 8, form), 0, Qt::AlignLeft);

    cardController = new OutlinedTextField(QStringLiteral("หมายเลขบัตรต่างด้าว"), form);
    cardController->setObjectName(QStringLiteral("cardInput"));
    cardController->setFixedWidth(400);
    cardController->setLeadingIcon(symbolIcon(symbols::idCard, colours::ink));
    cardController->setValidator([](const QString &text) {
        return text.isEmpty() ? QStringLiteral("ใส่หมายเลขบัตรของผู้ป่วย") : QString();
    });
    QObject::connect(cardController, &OutlinedTextField::returnPressed, this, [this] { submitAuthentication(); });
    col->addWidget(padded(cardController, 8, form), 0, Qt::AlignLeft);
    col->addSpacing(10);

    m_uploadPanel = new QWidget(form);
    m_uploadPanel->setObjectName(QStringLiteral("uploadPanel"));
    m_uploadPanel->setFixedWidth(400);
    auto *panel = new QVBoxLayout(m_uploadPanel);
    panel->setContentsMargins(18, 28, 18, 10);
    panel->setSpacing(0);
    m_uploadProgressBar = new QProgressBar(m_uploadPanel);
    m_uploadProgressBar->setObjectName(QStringLiteral("uploadProgressBar"));
    m_uploadProgressBar->setAccessibleName(QStringLiteral("ความคืบหน้าการอัพโหลด"));
    m_uploadProgressBar->setRange(0, 10000);
    m_uploadProgressBar->setTextVisible(false);
    m_uploadProgressBar->setFixedHeight(5);
    m_uploadProgressBar->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: %1; }"
                                                     "QProgressBar::chunk { background: %2; }")
                                          .arg(colours::progressTrack.name(), colours::progress.name()));
    panel->addWidget(m_uploadProgressBar);
    panel->addSpacing(10);
    m_uploadStatusLabel = makeLabel(QString(), m_uploadPanel, 14);
    m_uploadStatusLabel->setObjectName(QStringLiteral("uploadStatusLabel"));
    m_uploadStatusLabel->setAlignment(Qt::AlignCenter);
    panel->addWidget(m_uploadStatusLabel);
    panel->addSpacing(10);
    // Under the inputs, which have 8 around them: the bar and its line centred below them.
    auto *panelRow = new QHBoxLayout;
    panelRow->setContentsMargins(8, 0, 8, 0);
    panelRow->addWidget(m_uploadPanel);
    panelRow->addStretch(1);
    col->addLayout(panelRow);
    m_uploadNotice = makeLabel(QString(), form, 14);
    m_uploadNotice->setObjectName(QStringLiteral("uploadNotice"));
    m_uploadNotice->setTextFormat(Qt::PlainText);
    m_uploadNotice->setWordWrap(true);
    // Lined up with the inputs' outline, apart from the inputs above and the heading below.
    m_uploadNotice->setContentsMargins(8, 4, 8, 12);
    m_uploadNotice->setFixedWidth(400 + 16);
    m_uploadNotice->setStyleSheet(QStringLiteral("color: %1;").arg(colours::notFound.name()));
    col->addWidget(m_uploadNotice, 0, Qt::AlignLeft);

    col->addWidget(makeLabel(QStringLiteral("ข้อมูลการขอ Authentication"), form, 24, true));
    col->addWidget(makeLabel(QStringLiteral("โปรดตรวจสอบให้ถูกต้อง"), form));
    m_patientName = makeLabel(QString(), form, 20, true);
    m_patientName->setObjectName(QStringLiteral("patientName"));
    m_patientName->setTextFormat(Qt::PlainText); // the name comes from the database
    col->addWidget(m_patientName);
    m_lookupBusy = new BusySign(QStringLiteral("กำลังค้นหาข้อมูลผู้ป่วย…"), form);
    m_lookupBusy->setObjectName(QStringLiteral("lookupBusy"));
    col->addWidget(m_lookupBusy);
    col->addSpacing(20);
    m_authenticationButton = makePillButton(QStringLiteral(" Authentication"), symbols::send, 22,
                                           pixelFont(root->font(), 16, true, QStringLiteral("Kanit")), 400, form);
    m_authenticationButton->setObjectName(QStringLiteral("authenticationButton"));
    // Read out without the label's leading space.
    m_authenticationButton->setAccessibleName(QStringLiteral("Authentication"));
    QObject::connect(m_authenticationButton, &QPushButton::clicked, this, [this] { submitAuthentication(); });
    col->addWidget(padded(m_authenticationButton, 8, form), 0, Qt::AlignLeft);
    col->addStretch(1);
    body->addWidget(form, 1);

    // The message area lies over everything else, along the bottom.
    scaffoldMessengerKey.attach(new ScaffoldMessenger(root));

    refresh();
}

bool HomeScreenState::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_resolutionSelector && event->type() == QEvent::Wheel && !m_resolutionSelector->hasFocus()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void HomeScreenState::refresh()
{
    if (!m_banner)
        return; // not built yet

    QStringList banner;
    if (hospCode)
        banner << *hospCode;
    if (hospName)
        banner << *hospName;
    m_banner->setText(banner.join(QLatin1Char(' ')));

    m_recheckCameraButton->setVisible(cameras.isEmpty());
    m_cameraRow->setVisible(!cameras.isEmpty());
    {
        const QSignalBlocker block(m_resolutionSelector);
        m_resolutionSelector->setCurrentIndex(static_cast<int>(mediaSettings.resolution));
    }
    m_cameraToggleButton->setText(cameraInitialized ? QStringLiteral("ปิดกล้อง") : QStringLiteral("เปิดกล้อง"));
    m_switchCameraSpace->setVisible(cameras.size() > 1);
    m_switchCameraButton->setVisible(cameras.size() > 1);

    _refreshPicture();

    m_previewSizeLabel->setVisible(previewSize.has_value());
    if (previewSize) {
        m_previewSizeLabel->setText(QStringLiteral("ขนาดภาพ: %1x%2")
                                       .arg(qRound64(previewSize->width()))
                                       .arg(qRound64(previewSize->height())));
    }
    // A disabled button gives the focus to the next control in the chain (the HN input);
    // the camera controls beside it are where the operator's next key belongs.
    if (!cameraInitialized && m_takePictureButton->hasFocus())
        (cameras.isEmpty() ? static_cast<QWidget *>(m_recheckCameraButton) : m_cameraToggleButton)->setFocus(Qt::OtherFocusReason);
    m_takePictureButton->setEnabled(cameraInitialized);

    m_uploadPanel->setVisible(uploading);
    m_uploadProgressBar->setValue(qRound(qBound(0.0, uploadProgress, 1.0) * 10000));
    m_uploadStatusLabel->setText(uploadStatusText ? QStringLiteral("อัพโหลด: ") + *uploadStatusText
                                                 : QStringLiteral("อัพโหลด: 0%"));

    QStringList notice;
    if (uploadFailureText)
        notice << QStringLiteral("อัพโหลดไม่สำเร็จ: ") + *uploadFailureText;
    if (outboxWaiting > 0) {
        QString waiting = QStringLiteral("รอส่งใหม่ %1 รายการ").arg(outboxWaiting);
        if (outboxNextTry)
            waiting += QStringLiteral(" ครั้งต่อไปเวลา ") + QLocale::c().toString(*outboxNextTry, QStringLiteral("HH:mm:ss"));
        notice << waiting;
    }
    m_uploadNotice->setText(notice.join(QLatin1Char('\n')));
    // The form's layout gives a wrapped label only the height of its unwrapped lines, so a
    // reason that wraps would be cut at the bottom. QLabel never answers below its minimum:
    // that is cleared before asking.
    m_uploadNotice->setMinimumHeight(0);
    m_uploadNotice->setMinimumHeight(qMax(0, m_uploadNotice->heightForWidth(m_uploadNotice->maximumWidth())));
    m_uploadNotice->setVisible(!notice.isEmpty());

    m_lookupBusy->setBusy(lookupsRunning > 0);

    if (!nameMatchesInput()) {
        // A lookup for the HN in the input is pending or failed: no name belongs to it yet.
        m_patientName->setText(QString());
        m_patientName->setStyleSheet(QString());
    } else if (!fname) {
        m_patientName->setText(notFoundText);
        m_patientName->setStyleSheet(QStringLiteral("color: %1;").arg(colours::notFound.name()));
    } else {
        QString name = orEmpty(pname) + *fname;
        if (lname)
            name += QLatin1Char(' ') + *lname;
        m_patientName->setText(name);
        m_patientName->setStyleSheet(QString());
    }
}

void HomeScreenState::_refreshPicture()
{
    const bool showPicture = capturedFile.has_value();
    const bool showPreview = !showPicture && cameraInitialized && cameraId > 0 && previewSize.has_value();

    m_capturedPicture->setVisible(showPicture);
    if (showPicture && m_shownPicturePath != *capturedFile) {
        m_shownPicturePath = *capturedFile;
        QImageReader reader(*capturedFile);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull()) {
            m_capturedPicture->setPixmap({});
            m_capturedPicture->setText(QStringLiteral("This image type is not supported"));
            // The label's own text is read then.
            m_capturedPicture->setAccessibleName(QString());
        } else {
            m_capturedPicture->setText(QString());
            m_capturedPicture->setAccessibleName(QStringLiteral("ภาพที่ถ่ายไว้"));
            m_capturedPicture->setPixmap(QPixmap::fromImage(image.scaledToHeight(280, Qt::SmoothTransformation)));
        }
    } else if (!showPicture) {
        m_shownPicturePath.clear();
    }

    if (showPreview && (!m_preview || m_previewCameraId != cameraId)) {
        delete m_preview;
        m_preview = _buildPreview();
        m_previewCameraId = cameraId;
        if (m_preview) {
            m_preview->setParent(m_previewBox);
            m_preview->setObjectName(QStringLiteral("cameraPreview"));
            m_preview->setAccessibleName(QStringLiteral("ภาพจากกล้อง"));
            m_previewBox->layout()->addWidget(m_preview);
        }
    } else if (!showPreview && m_preview) {
        delete m_preview;
        m_previewCameraId = -1;
    }
    if (showPreview && m_preview) {
        // Keep the frame's ratio, at most 280 high and no wider than the column.
        const qreal ratio = previewSize->height() > 0 ? previewSize->width() / previewSize->height() : 1.0;
        qreal h = 280, w = h * ratio;
        if (w > 500) {
            w = 500;
            h = w / ratio;
        }
        m_preview->setFixedSize(qRound(w), qRound(h));
    }
    m_previewBox->setVisible(showPreview);
    m_placeholder->setVisible(!showPicture && !showPreview);
}

} // namespace velmora

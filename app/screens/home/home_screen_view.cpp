// The home screen's widgets: the builders of its parts and the refresh from the state.
#include "screens/home/home_screen_view.h"

#include "screens/home/home_screen.h"
#include "support/fire_and_forget.h"
#include "theme/theme.h"
#include "widgets/busy_sign.h"
#include "widgets/drop_down.h"
#include "widgets/outlined_text_field.h"
#include "widgets/symbol_icon.h"
#include "widgets/text_controller.h"

#include <velmora/version_info.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// How long the resolution list must rest before the camera reopens at the level it shows.
constexpr std::chrono::milliseconds kResolutionSettle{350};

const QString notFoundText = QStringLiteral("ไม่พบข้อมูลบุคคลนี้ในฐานข้อมูลของท่าน โปรดตรวจสอบ");
const QString lookupFailedText = QStringLiteral("ค้นหาข้อมูลผู้ป่วยไม่สำเร็จ กด Enter ในช่องหมายเลข HN เพื่อลองอีกครั้ง");

// The width of the form's column: the inputs' 400 with their 8 on either side.
constexpr int kFormColumnWidth = 400 + 16;

// A word-wrapped label in a column gets only the height of its unwrapped line from the
// layout: its height is set from its width. QLabel never answers below its minimum, which is
// cleared before asking.
void fitHeight(QLabel *label)
{
    label->setMinimumHeight(0);
    label->setMinimumHeight(qMax(0, label->heightForWidth(label->maximumWidth())));
}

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
    auto *button = new QPushButton(symbolIcon(icon, colours::onAction, colours::onActionDisabled), text, parent);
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

} // namespace

// The state's build and refresh steps are the view's.
void HomeScreenState::build()
{
    m_view = new HomeScreenView(m_widget, this);
    m_view->build();
}

void HomeScreenState::refresh()
{
    if (m_view)
        m_view->refresh();
}

HomeScreenView::HomeScreenView(HomeScreen *screen, HomeScreenState *state)
    : QObject(screen)
    , m_screen(screen)
    , m_state(state)
{
}

// ---- Builders ----

void HomeScreenView::build()
{
    auto *rootLayout = new QVBoxLayout(m_screen);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);
    rootLayout->addWidget(buildTitleBar());

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addSpacing(50);
    rootLayout->addLayout(body, 1);
    body->addWidget(buildCameraColumn());
    body->addWidget(buildForm(), 1);

    // The message area lies over everything else, along the bottom.
    m_state->scaffoldMessengerKey.attach(new ScaffoldMessenger(m_screen));

    refresh();
}

QWidget *HomeScreenView::buildTitleBar()
{
    auto *titleBar = new QWidget(m_screen);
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
    connect(settingsButton, &QToolButton::clicked, m_state, [s = m_state] { startDetached(s->goToSetting()); });
    settingsButton->installEventFilter(this);
    titleLayout->addWidget(title);
    titleLayout->addStretch();
    titleLayout->addWidget(settingsButton);
    return titleBar;
}

QWidget *HomeScreenView::buildCameraColumn()
{
    auto *cameraColumn = new QWidget(m_screen);
    cameraColumn->setObjectName(QStringLiteral("cameraColumn"));
    cameraColumn->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto *cam = new QVBoxLayout(cameraColumn);
    cam->setContentsMargins(28, 28, 28, 28);
    cam->setSpacing(0);
    // The column keeps its width and its rows keep their places whatever the banner says and
    // whatever the camera does: the form beside it and the button below never move.
    cameraColumn->setFixedWidth(500 + 2 * 28);
    m_banner = makeLabel(QString(), cameraColumn, 30, true);
    m_banner->setObjectName(QStringLiteral("bannerTitle"));
    m_banner->setTextFormat(Qt::PlainText); // the hospital's name comes from its database
    m_banner->setWordWrap(true);
    m_banner->setFixedWidth(500);
    cam->addWidget(m_banner);
    auto *caption = makeLabel(QStringLiteral("หน่วยบริการที่ให้บริการ"), cameraColumn);
    caption->setObjectName(QStringLiteral("bannerCaption"));
    cam->addWidget(caption);
    cam->addSpacing(16);

    m_recheckCameraButton = new QPushButton(QStringLiteral("โปรดตรวจสอบว่ามีกล้องติดตั้งไว้อย่างถูกต้อง"), cameraColumn);
    m_recheckCameraButton->setObjectName(QStringLiteral("recheckCameraButton"));
    m_recheckCameraButton->setStyleSheet(controlStyleSheet());
    m_recheckCameraButton->setFixedHeight(controlHeight);
    m_recheckCameraButton->installEventFilter(this);
    connect(m_recheckCameraButton, &QPushButton::clicked, m_state,
            [s = m_state] { startDetached(s->recheckCameras()); });
    cam->addWidget(m_recheckCameraButton);
    cam->addWidget(buildCameraControls(cameraColumn));

    auto *spacer = new QWidget(cameraColumn);
    spacer->setObjectName(QStringLiteral("cameraColumnSpacer"));
    spacer->setFixedSize(500, 16);
    cam->addWidget(spacer);
    cam->addWidget(buildPictureArea(cameraColumn));

    m_previewSizeLabel = makeLabel(QString(), cameraColumn);
    m_previewSizeLabel->setObjectName(QStringLiteral("previewSizeLabel"));
    m_previewSizeLabel->setAlignment(Qt::AlignCenter);
    // Its line stays when it is hidden: the take-picture button does not jump.
    m_previewSizeLabel->setMinimumHeight(m_previewSizeLabel->fontMetrics().height());
    QSizePolicy keepPlace = m_previewSizeLabel->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_previewSizeLabel->setSizePolicy(keepPlace);
    cam->addWidget(m_previewSizeLabel);
    cam->addSpacing(16);
    buildTakePicture(cameraColumn, cam);
    cam->addStretch(1);
    auto *version = makeLabel(QStringLiteral(VELMORA_APP_VERSION_LINE), cameraColumn, fontSizes::label);
    version->setObjectName(QStringLiteral("versionLabel"));
    cam->addWidget(version);
    return cameraColumn;
}

QWidget *HomeScreenView::buildCameraControls(QWidget *parent)
{
    m_cameraRow = new QWidget(parent);
    m_cameraRow->setObjectName(QStringLiteral("cameraRow"));
    m_cameraRow->setFixedHeight(controlHeight);
    auto *row = new QHBoxLayout(m_cameraRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch();
    m_resolutionSelector = new DropDown(m_cameraRow);
    m_resolutionSelector->setObjectName(QStringLiteral("resolutionSelector"));
    // Named by what it chooses; its value is read out as its value.
    m_resolutionSelector->setAccessibleName(QStringLiteral("ความละเอียดของภาพ"));
    for (ResolutionLevel level : kResolutionLevels)
        m_resolutionSelector->addItem(qualifiedName(level));
    // The wheel over the list and the arrow keys choose a level per notch: the list shows it
    // at once, and the camera reopens once the choice has settled. The wheel only counts
    // while the list has the focus, so scrolling past it changes nothing.
    m_resolutionSelector->setFocusPolicy(Qt::StrongFocus);
    m_resolutionSelector->installEventFilter(this);
    m_resolutionSettle = new QTimer(m_state);
    m_resolutionSettle->setSingleShot(true);
    m_resolutionSettle->setInterval(kResolutionSettle);
    connect(m_resolutionSettle, &QTimer::timeout, m_state,
            [s = m_state] { startDetached(s->_onResolutionChange(s->mediaSettings.resolution)); });
    connect(m_resolutionSelector, &DropDown::activated, m_state, [this](int index) {
        if (index < 0 || index >= int(kResolutionLevels.size()))
            return;
        m_state->setState([&] { m_state->mediaSettings.resolution = kResolutionLevels[index]; });
        m_resolutionSettle->start();
    });
    row->addWidget(m_resolutionSelector);
    row->addSpacing(20);
    m_cameraToggleButton = new QPushButton(m_cameraRow);
    m_cameraToggleButton->setObjectName(QStringLiteral("cameraToggleButton"));
    m_cameraToggleButton->setStyleSheet(controlStyleSheet());
    m_cameraToggleButton->installEventFilter(this);
    connect(m_cameraToggleButton, &QPushButton::clicked, m_state, [s = m_state] {
        if (s->cameraInitialized)
            startDetached(s->_disposeCurrentCamera());
        else
            startDetached(s->_initializeCamera());
    });
    row->addWidget(m_cameraToggleButton);
    row->addSpacing(5);
    m_switchCameraSpace = new QWidget(m_cameraRow);
    m_switchCameraSpace->setFixedWidth(5);
    row->addWidget(m_switchCameraSpace);
    m_switchCameraButton = new QPushButton(QStringLiteral("สลับกล้อง"), m_cameraRow);
    m_switchCameraButton->setObjectName(QStringLiteral("switchCameraButton"));
    m_switchCameraButton->setStyleSheet(controlStyleSheet());
    m_switchCameraButton->installEventFilter(this);
    connect(m_switchCameraButton, &QPushButton::clicked, m_state, [s = m_state] { startDetached(s->_switchCamera()); });
    row->addWidget(m_switchCameraButton);
    row->addStretch();
    return m_cameraRow;
}

// The picture taken, the live preview, or a placeholder.
QWidget *HomeScreenView::buildPictureArea(QWidget *parent)
{
    m_pictureArea = new QWidget(parent);
    m_pictureArea->setObjectName(QStringLiteral("pictureArea"));
    // The picture, the preview (at most 280 with 10 above and below) and the placeholder take
    // the same height.
    m_pictureArea->setFixedHeight(280 + 2 * 10);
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
    return m_pictureArea;
}

void HomeScreenView::buildTakePicture(QWidget *parent, QVBoxLayout *column)
{
    m_takePictureButton = makePillButton(QStringLiteral("ถ่ายภาพ"), symbols::camera, 20, pixelFont(m_screen->font(), 16),
                                         200, parent);
    m_takePictureButton->setObjectName(QStringLiteral("takePictureButton"));
    m_takePictureButton->installEventFilter(this);
    connect(m_takePictureButton, &QPushButton::clicked, m_state, [s = m_state] { startDetached(s->_takePicture()); });
    // The picture key, from anywhere on the screen: opens the camera when it is closed, and
    // takes the picture when it runs.
    auto *pictureKey = new QShortcut(QKeySequence(kPictureKey), m_screen);
    pictureKey->setObjectName(QStringLiteral("pictureKey"));
    pictureKey->setContext(Qt::WidgetWithChildrenShortcut);
    pictureKey->setAutoRepeat(false);
    connect(pictureKey, &QShortcut::activated, m_state, [s = m_state] {
        if (s->cameraInitialized)
            startDetached(s->_takePicture());
        else if (!s->cameras.isEmpty())
            startDetached(s->_initializeCamera());
    });
    m_takePictureButton->setToolTip(QStringLiteral("F2"));
    column->addWidget(m_takePictureButton, 0, Qt::AlignHCenter);
}

QWidget *HomeScreenView::buildForm()
{
    auto *form = new Form(m_screen);
    form->setObjectName(QStringLiteral("authenticationForm"));
    m_state->formKey.attach(form);
    auto *col = new QVBoxLayout(form);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(0);
    col->addSpacing(40);
    auto *heading = makeLabel(QStringLiteral("Authentication Data"), form, 30, true);
    heading->setObjectName(QStringLiteral("formHeading"));
    col->addWidget(heading);
    col->addWidget(makeLabel(QStringLiteral("ถ่ายภาพพร้อมบัตรและใส่ข้อมูลให้ครบถ้วน"), form));
    col->addSpacing(20);
    buildInputs(form, col);
    col->addSpacing(10);
    buildUploadPanel(form, col);
    buildResultBlock(form, col);
    col->addStretch(1);
    return form;
}

void HomeScreenView::buildInputs(Form *form, QVBoxLayout *column)
{
    m_hnInput = new OutlinedTextField(QStringLiteral("หมายเลข HN"), form);
    m_hnInput->setObjectName(QStringLiteral("hnInput"));
    m_hnInput->setFixedWidth(400);
    m_hnInput->setLeadingIcon(symbolIcon(symbols::badge, colours::ink));
    m_hnInput->setAllowedCharacters(QRegularExpression(QStringLiteral("[0-9]")));
    m_hnInput->setValidator(
        [](const QString &text) { return text.isEmpty() ? QStringLiteral("ใส่หมายเลข HN ของผู้ป่วย") : QString(); });
    m_hnInput->setController(m_state->hnController);
    // Only the operator's edits look the patient up; setText() from the program does not.
    connect(m_hnInput, &OutlinedTextField::textEdited, m_state,
            [s = m_state](const QString &text) { startDetached(s->personDataGet(text)); });
    connect(m_hnInput, &OutlinedTextField::returnPressed, m_state,
            [s = m_state] { startDetached(s->personDataGet(s->hnController->text())); });
    column->addWidget(padded(m_hnInput, 8, form), 0, Qt::AlignLeft);

    m_cardInput = new OutlinedTextField(QStringLiteral("หมายเลขบัตรต่างด้าว"), form);
    m_cardInput->setObjectName(QStringLiteral("cardInput"));
    m_cardInput->setFixedWidth(400);
    m_cardInput->setLeadingIcon(symbolIcon(symbols::idCard, colours::ink));
    m_cardInput->setValidator(
        [](const QString &text) { return text.isEmpty() ? QStringLiteral("ใส่หมายเลขบัตรของผู้ป่วย") : QString(); });
    m_cardInput->setController(m_state->cardController);
    connect(m_cardInput, &OutlinedTextField::returnPressed, m_state, [s = m_state] { s->submitAuthentication(); });
    column->addWidget(padded(m_cardInput, 8, form), 0, Qt::AlignLeft);
}

void HomeScreenView::buildUploadPanel(Form *form, QVBoxLayout *column)
{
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
    column->addLayout(panelRow);
    m_uploadNotice = makeLabel(QString(), form, 14);
    m_uploadNotice->setObjectName(QStringLiteral("uploadNotice"));
    m_uploadNotice->setTextFormat(Qt::PlainText);
    m_uploadNotice->setWordWrap(true);
    // Lined up with the inputs' outline, apart from the inputs above and the heading below.
    m_uploadNotice->setContentsMargins(8, 4, 8, 12);
    m_uploadNotice->setFixedWidth(kFormColumnWidth);
    m_uploadNotice->setStyleSheet(QStringLiteral("color: %1;").arg(colours::notFound.name()));
    column->addWidget(m_uploadNotice, 0, Qt::AlignLeft);
}

void HomeScreenView::buildResultBlock(Form *form, QVBoxLayout *column)
{
    column->addWidget(makeLabel(QStringLiteral("ข้อมูลการขอ Authentication"), form, 24, true));
    column->addWidget(makeLabel(QStringLiteral("โปรดตรวจสอบให้ถูกต้อง"), form));
    m_patientName = makeLabel(QString(), form, 20, true);
    m_patientName->setObjectName(QStringLiteral("patientName"));
    m_patientName->setTextFormat(Qt::PlainText); // the name comes from the database
    // Its lines stay within the form's column.
    m_patientName->setWordWrap(true);
    m_patientName->setFixedWidth(kFormColumnWidth);
    column->addWidget(m_patientName);
    m_lookupBusy = new BusySign(QStringLiteral("กำลังค้นหาข้อมูลผู้ป่วย…"), form);
    m_lookupBusy->setObjectName(QStringLiteral("lookupBusy"));
    column->addWidget(m_lookupBusy);
    column->addSpacing(20);
    m_authenticationButton = makePillButton(QStringLiteral(" Authentication"), symbols::send, 22,
                                            pixelFont(m_screen->font(), 16, true, QStringLiteral("Kanit")), 400, form);
    m_authenticationButton->setObjectName(QStringLiteral("authenticationButton"));
    // Read out without the label's leading space.
    m_authenticationButton->setAccessibleName(QStringLiteral("Authentication"));
    m_authenticationButton->installEventFilter(this);
    connect(m_authenticationButton, &QPushButton::clicked, m_state, [s = m_state] { s->submitAuthentication(); });
    column->addWidget(padded(m_authenticationButton, 8, form), 0, Qt::AlignLeft);
}

bool HomeScreenView::eventFilter(QObject *watched, QEvent *event)
{
    if (sendDigitToHn(watched, event))
        return true;
    if (watched == m_resolutionSelector && event->type() == QEvent::Wheel && !m_resolutionSelector->hasFocus()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool HomeScreenView::sendDigitToHn(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *button = qobject_cast<QAbstractButton *>(watched);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (!button || !button->hasFocus() || key->text().size() != 1 || !key->text().at(0).isDigit()
        || key->text().at(0).unicode() > '9' || (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)))
        return false;
    // As if typed in the HN input: at its end, an edit that looks the patient up.
    QLineEdit *edit = m_hnInput->lineEdit();
    edit->setFocus(Qt::OtherFocusReason);
    edit->end(false);
    QKeyEvent typed(QEvent::KeyPress, key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
    QCoreApplication::sendEvent(edit, &typed);
    return true;
}

// ---- Refresh ----

void HomeScreenView::refresh()
{
    const HomeScreenState &s = *m_state;
    QStringList banner;
    if (s.hospCode)
        banner << *s.hospCode;
    if (s.hospName)
        banner << *s.hospName;
    m_banner->setText(banner.join(QLatin1Char(' ')));

    refreshCamera();
    refreshPicture();
    refreshUpload();
    m_lookupBusy->setBusy(s.lookupsRunning > 0);
    refreshName();
}

void HomeScreenView::refreshCamera()
{
    const HomeScreenState &s = *m_state;
    m_recheckCameraButton->setVisible(s.cameras.isEmpty());
    m_cameraRow->setVisible(!s.cameras.isEmpty());
    {
        const QSignalBlocker block(m_resolutionSelector);
        m_resolutionSelector->setCurrentIndex(static_cast<int>(s.mediaSettings.resolution));
    }
    m_cameraToggleButton->setText(s.cameraInitialized ? QStringLiteral("ปิดกล้อง") : QStringLiteral("เปิดกล้อง"));
    m_switchCameraSpace->setVisible(s.cameras.size() > 1);
    m_switchCameraButton->setVisible(s.cameras.size() > 1);
}

void HomeScreenView::refreshPicture()
{
    const HomeScreenState &s = *m_state;
    const bool showPicture = s.capturedFile.has_value();
    const bool showPreview = !showPicture && s.cameraInitialized && s.cameraId > 0 && s.previewSize.has_value();

    m_capturedPicture->setVisible(showPicture);
    if (showPicture && m_shownPicturePath != *s.capturedFile) {
        m_shownPicturePath = *s.capturedFile;
        QImageReader reader(*s.capturedFile);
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

    if (showPreview && (!m_preview || m_previewCameraId != s.cameraId)) {
        delete m_preview;
        m_preview = m_state->_buildPreview();
        m_previewCameraId = s.cameraId;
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
        const qreal ratio = s.previewSize->height() > 0 ? s.previewSize->width() / s.previewSize->height() : 1.0;
        qreal h = 280, w = h * ratio;
        if (w > 500) {
            w = 500;
            h = w / ratio;
        }
        m_preview->setFixedSize(qRound(w), qRound(h));
    }
    m_previewBox->setVisible(showPreview);
    m_placeholder->setVisible(!showPicture && !showPreview);

    m_previewSizeLabel->setVisible(s.previewSize.has_value());
    if (s.previewSize) {
        m_previewSizeLabel->setText(QStringLiteral("ขนาดภาพ: %1x%2")
                                        .arg(qRound64(s.previewSize->width()))
                                        .arg(qRound64(s.previewSize->height())));
    }
    // A disabled button gives the focus to the next control in the chain (the HN input);
    // the camera controls beside it are where the operator's next key belongs.
    if (!s.cameraInitialized && m_takePictureButton->hasFocus())
        (s.cameras.isEmpty() ? static_cast<QWidget *>(m_recheckCameraButton) : m_cameraToggleButton)
            ->setFocus(Qt::OtherFocusReason);
    m_takePictureButton->setEnabled(s.cameraInitialized);
}

void HomeScreenView::refreshUpload()
{
    const HomeScreenState &s = *m_state;
    m_uploadPanel->setVisible(s.uploading);
    m_uploadProgressBar->setValue(qRound(qBound(0.0, s.uploadProgress, 1.0) * 10000));
    m_uploadStatusLabel->setText(s.uploadStatusText ? QStringLiteral("อัพโหลด: ") + *s.uploadStatusText
                                                    : QStringLiteral("อัพโหลด: 0%"));

    QStringList notice;
    if (s.uploadFailureText)
        notice << QStringLiteral("อัพโหลดไม่สำเร็จ: ") + *s.uploadFailureText;
    if (s.outboxWaiting > 0) {
        QString waiting = QStringLiteral("รอส่งใหม่ %1 รายการ").arg(s.outboxWaiting);
        if (s.outboxNextTry)
            waiting += QStringLiteral(" ครั้งต่อไปเวลา ")
                       + QLocale::c().toString(*s.outboxNextTry, QStringLiteral("HH:mm:ss"));
        notice << waiting;
    }
    m_uploadNotice->setText(notice.join(QLatin1Char('\n')));
    // The form's layout gives a wrapped label only the height of its unwrapped lines, so a
    // reason that wraps would be cut at the bottom. QLabel never answers below its minimum:
    // that is cleared before asking.
    fitHeight(m_uploadNotice);
    m_uploadNotice->setVisible(!notice.isEmpty());
}

void HomeScreenView::refreshName()
{
    const HomeScreenState &s = *m_state;
    QString text;
    bool red = false;
    if (!s.nameMatchesInput() && s.lookupFailedForInput()) {
        // Once its alert is closed, the block still says what happened and what to do.
        text = lookupFailedText;
        red = true;
    } else if (!s.nameMatchesInput()) {
        // A lookup for the HN in the input is pending: no name belongs to it yet.
    } else if (!s.fname) {
        text = notFoundText;
        red = true;
    } else {
        text = orEmpty(s.pname) + *s.fname;
        if (s.lname)
            text += QLatin1Char(' ') + *s.lname;
    }
    // Every keystroke refreshes the screen: the line is laid out again only when it changes.
    if (text == m_patientName->text() && red == m_patientNameRed)
        return;
    m_patientName->setText(text);
    if (red != m_patientNameRed) {
        m_patientName->setStyleSheet(red ? QStringLiteral("color: %1;").arg(colours::notFound.name()) : QString());
        m_patientNameRed = red;
    }
    fitHeight(m_patientName);
}

} // namespace velmora

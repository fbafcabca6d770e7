#include "screens/settings/mysql_setting.h"

#include "desk/hospital_check.h"
#include "facilities/alert_dialog_facility.h"
#include "navigation/navigator.h"
#include "support/errors.h"
#include "support/fire_and_forget.h"
#include "theme.h"
#include "widgets/busy_sign.h"
#include "widgets/outlined_text_field.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <optional>

namespace velmora {

namespace {

// A see-through picture of `size` logical pixels to draw on.
QImage emptyCanvas(const QSize &size, qreal ratio)
{
    QImage canvas(size * ratio, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(0);
    return canvas;
}

// Small outlined icons drawn on a 24-unit grid, so the screen needs no icon font.
enum class Glyph { back, server, port, person, lock, database, save };

QIcon glyphIcon(Glyph glyph, const QColor &color)
{
    QImage canvas = emptyCanvas(QSize(96, 96), 1.0);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(4, 4);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::back:
        p.drawPolyline(QPolygonF({{15, 4}, {7, 12}, {15, 20}}));
        break;
    case Glyph::server:
        p.drawRoundedRect(QRectF(3, 4, 18, 7), 1.5, 1.5);
        p.drawRoundedRect(QRectF(3, 13, 18, 7), 1.5, 1.5);
        p.drawPoint(QPointF(7, 7.5));
        p.drawPoint(QPointF(7, 16.5));
        break;
    case Glyph::port:
        p.drawRoundedRect(QRectF(4, 6, 16, 12), 2, 2);
        p.drawLine(QPointF(8, 10), QPointF(8, 14));
        p.drawLine(QPointF(12, 10), QPointF(12, 14));
        p.drawLine(QPointF(16, 10), QPointF(16, 14));
        break;
    case Glyph::person:
        p.drawEllipse(QPointF(12, 8), 4, 4);
        p.drawArc(QRectF(4, 14, 16, 14), 0, 180 * 16);
        break;
    case Glyph::lock:
        p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
        p.drawArc(QRectF(8, 4, 8, 12), 0, 180 * 16);
        p.drawLine(QPointF(8, 10), QPointF(8, 11));
        p.drawLine(QPointF(16, 10), QPointF(16, 11));
        break;
    case Glyph::database:
        p.drawEllipse(QRectF(5, 3, 14, 5));
        p.drawLine(QPointF(5, 5.5), QPointF(5, 18.5));
        p.drawLine(QPointF(19, 5.5), QPointF(19, 18.5));
        p.drawArc(QRectF(5, 9, 14, 5), 180 * 16, 180 * 16);
        p.drawArc(QRectF(5, 16, 14, 5), 180 * 16, 180 * 16);
        break;
    case Glyph::save:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawPolyline(QPolygonF({{8, 12.5}, {11, 15.5}, {16.5, 9}}));
        break;
    }
    p.end();
    return QIcon(QPixmap::fromImage(canvas));
}

// The side panel's picture: a database server with a link to a desk.
QPixmap sidePicture()
{
    // Drawn for the screen's scaling, so that it stays sharp at 150 %.
    QImage canvas = emptyCanvas(QSize(180, 220), qApp->devicePixelRatio());
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor &light = colours::sidePictureFill, &dark = colours::sidePictureLine;
    p.setPen(QPen(dark, 3));
    for (int i = 0; i < 3; ++i) {
        p.setBrush(i == 1 ? light : colours::sidePictureFace);
        p.drawRoundedRect(QRectF(40, 20 + i * 38, 100, 30), 6, 6);
        p.setBrush(dark);
        p.drawEllipse(QPointF(58, 35 + i * 38), 4, 4);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(dark, 3, Qt::DashLine));
    p.drawLine(QPointF(90, 134), QPointF(90, 166));
    p.setPen(QPen(dark, 3));
    p.setBrush(colours::sidePictureFace);
    p.drawRoundedRect(QRectF(50, 166, 80, 44), 4, 4);
    p.setBrush(light);
    p.drawRect(QRectF(58, 174, 64, 28));
    p.end();
    return QPixmap::fromImage(canvas);
}

OutlinedTextField::Validator requireText(const QString &message)
{
    // Nothing is trimmed: a value of spaces passes.
    return [message](const QString &value) { return value.isEmpty() ? message : QString(); };
}

} // namespace

MysqlSettingState::MysqlSettingState(MysqlSetting *widget, SettingsStore *store,
                                       AlertDialogFacility *alerts)
    : QObject(widget)
    , store(store)
    , m_widget(widget)
    , m_alerts(alerts)
{
}

void MysqlSettingState::setState(const std::function<void()> &change)
{
    change();
    // The inputs hold their own texts; repainting is all that is left to do.
    m_widget->update();
}

void MysqlSettingState::initState()
{
    startDetached(initPlatformState());
}

QCoro::Task<> MysqlSettingState::initPlatformState()
{
    QPointer<MysqlSettingState> self(this);
    SettingsStore *const settings = store;
    const QString keys[] = {SettingsStore::host, SettingsStore::port, SettingsStore::userName,
                            SettingsStore::password, SettingsStore::databaseName};
    std::optional<QString> values[5];
    for (int i = 0; i < 5; ++i)
        values[i] = co_await settings->readSetting(keys[i]);
    if (!self)
        co_return;

    if (!values[0]) {
        setState([&] { portController->setText(QStringLiteral("3306")); });
        co_return;
    }
    OutlinedTextField *const inputs[] = {hostController, portController, userNameController,
                                         passwordController, databaseNameController};
    int missing = -1;
    setState([&] {
        for (int i = 0; i < 5; ++i) {
            if (!values[i]) {
                missing = i;
                return;
            }
            inputs[i]->setText(*values[i]);
        }
    });
    if (missing >= 0)
        throw AbsentValueError(QStringLiteral("No stored value for \"%1\"").arg(keys[missing]));
}

QCoro::Task<> MysqlSettingState::saveSetting()
{
    QPointer<MysqlSettingState> self(this);
    const DatabaseLogin typed{hostController->text(), portController->text(), userNameController->text(),
                              passwordController->text(), databaseNameController->text()};
    HospitalCheck check(store);
    ++m_checksRunning;
    m_checkBusy->setBusy(true);
    const auto finished = qScopeGuard([self] {
        if (self && --self->m_checksRunning == 0)
            self->m_checkBusy->setBusy(false);
    });
    std::exception_ptr failure;
    std::optional<QString> hospitalName;
    try {
        QCoro::Task<std::optional<QString>> checking = check.testAndSave(typed);
        hospitalName = co_await std::move(checking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        errorDialog(exceptionText(failure));
    else if (hospitalName)
        successDialog(*hospitalName);
    else
        errorDialog(QStringLiteral("ไม่พบข้อมูลโรงพยาบาลในตาราง opdconfig"));
}

void MysqlSettingState::errorDialog(const QString &message)
{
    if (m_alerts)
        m_alerts->showAlert(AlertRequest::errorNotice(m_widget, QStringLiteral("เชื่อมต่อไม่สำเร็จ!!!"), message));
}

void MysqlSettingState::successDialog(const QString &hospitalName)
{
    if (!m_alerts)
        return;
    QPointer<MysqlSettingState> self(this);
    m_alerts->showAlert(AlertRequest::success(
        m_widget, QStringLiteral("การเชื่อมต่อสำเร็จ"),
        hospitalName + QStringLiteral(" สำเร็จการตั้งค่าเชื่อมต่อแล้ว?"), [self] {
            if (self)
                self->_close(true);
        }));
}

void MysqlSettingState::_close(const QVariant &result)
{
    if (Navigator *navigator = Navigator::of(m_widget))
        navigator->popPage(m_widget, result);
}

void MysqlSettingState::build()
{
    QWidget *root = m_widget;
    auto *outer = new QVBoxLayout(root);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Top bar: back control and title.
    auto *topBar = new QWidget(root);
    topBar->setObjectName(QStringLiteral("topBar"));
    topBar->setFixedHeight(56);
    auto *top = new QHBoxLayout(topBar);
    top->setContentsMargins(8, 0, 16, 0);
    m_backButton = new QToolButton(topBar);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_backButton->setIcon(glyphIcon(Glyph::back, colours::ink));
    m_backButton->setIconSize(QSize(30, 30));
    m_backButton->setAutoRaise(true);
    m_backButton->setCursor(Qt::PointingHandCursor);
    m_backButton->setStyleSheet(iconButtonStyleSheet());
    m_backButton->setFocusPolicy(Qt::TabFocus);
    m_backButton->setToolTip(QStringLiteral("Back"));
    m_backButton->setAccessibleName(QStringLiteral("Back"));
    QObject::connect(m_backButton, &QToolButton::clicked, this, [this] { _close(QVariant()); });
    top->addWidget(m_backButton);
    auto *title = new QLabel(QStringLiteral("Connection Setting"), topBar);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setFont(pixelFont(title->font(), 22));
    top->addWidget(title, 1);
    outer->addWidget(topBar);

    auto *row = new QHBoxLayout();
    row->setSpacing(0);
    outer->addLayout(row, 1);

    // Decorative side panel with the picture at its bottom centre.
    auto *side = new QWidget(root);
    side->setObjectName(QStringLiteral("sidePanel"));
    side->setFixedWidth(220);
    side->setAttribute(Qt::WA_StyledBackground);
    side->setStyleSheet(QStringLiteral("#sidePanel { background: %1; }").arg(colours::sidePanel.name()));
    auto *sideColumn = new QVBoxLayout(side);
    sideColumn->addStretch(1);
    auto *picture = new QLabel(side);
    picture->setObjectName(QStringLiteral("sidePicture"));
    picture->setPixmap(sidePicture());
    sideColumn->addWidget(picture, 0, Qt::AlignHCenter | Qt::AlignBottom);
    row->addWidget(side);

    // The form area: one column.
    auto *form = new Form(root);
    form->setObjectName(QStringLiteral("settingsForm"));
    settingsFormKey.attach(form);
    auto *column = new QVBoxLayout(form);
    column->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Tight enough that the five messages fit under their inputs without squeezing them.
    column->setSpacing(4);
    column->addSpacing(50);
    auto *heading = new QLabel(QStringLiteral("MySQL Connector"), form);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setFont(pixelFont(heading->font(), 30, true));
    column->addWidget(heading, 0, Qt::AlignHCenter);
    auto *subheading = new QLabel(QStringLiteral("Connection Parameters"), form);
    subheading->setObjectName(QStringLiteral("subheading"));
    column->addWidget(subheading, 0, Qt::AlignHCenter);
    column->addSpacing(20);

    auto addInput = [&](const char *name, const QString &label, Glyph glyph, const QString &emptyMessage) {
        auto *field = new OutlinedTextField(label, form);
        field->setObjectName(QLatin1String(name));
        field->setFixedWidth(400);
        field->setLeadingIcon(glyphIcon(glyph, colours::ink));
        field->setValidator(requireText(emptyMessage));
        column->addWidget(field, 0, Qt::AlignHCenter);
        return field;
    };
    hostController = addInput("hostInput", QStringLiteral("IP Server"), Glyph::server,
                              QStringLiteral("Please enter your IP Server."));
    portController = addInput("portInput", QStringLiteral("Port"), Glyph::port,
                              QStringLiteral("Please enter your Port."));
    portController->setAllowedCharacters(QRegularExpression(QStringLiteral("[0-9]")));
    userNameController = addInput("userNameInput", QStringLiteral("Username"), Glyph::person,
                                  QStringLiteral("Please enter your username."));
    passwordController = addInput("passwordInput", QStringLiteral("Password"), Glyph::lock,
                                  QStringLiteral("Please enter your password."));
    passwordController->lineEdit()->setEchoMode(QLineEdit::Password);
    databaseNameController = addInput("databaseNameInput", QStringLiteral("Database Name"), Glyph::database,
                                      QStringLiteral("Please enter your database name."));

    // "&&" shows one "&"; a single one would mark a shortcut letter instead.
    m_saveButton = new QPushButton(glyphIcon(Glyph::save, colours::onAction), QStringLiteral("Test && Save Setting"), form);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setFixedWidth(400);
    m_saveButton->setIconSize(QSize(24, 24));
    m_saveButton->setFont(pixelFont(m_saveButton->font(), 18, true, QStringLiteral("Kanit")));
    m_saveButton->setCursor(Qt::PointingHandCursor);
    // The desk's action buttons are one shape: the green pill of the home screen.
    m_saveButton->setStyleSheet(filledButtonStyleSheet(colours::action, 56));
    // The whole label's height, also when the inputs' messages crowd the column.
    m_saveButton->ensurePolished();
    m_saveButton->setMinimumHeight(m_saveButton->sizeHint().height());
    QObject::connect(m_saveButton, &QPushButton::clicked, this, [this] {
        Form *f = settingsFormKey.currentState();
        if (f && f->validate())
            startDetached(saveSetting());
    });
    // Room above the button that gives way, before anything else does, to the inputs' messages.
    column->addSpacerItem(new QSpacerItem(0, 16, QSizePolicy::Minimum, QSizePolicy::Preferred));
    column->addWidget(m_saveButton, 0, Qt::AlignHCenter);
    // Beside the button, which itself stays as it is while a check runs.
    m_checkBusy = new BusySign(QStringLiteral("กำลังตรวจสอบการเชื่อมต่อ…"), form);
    m_checkBusy->setObjectName(QStringLiteral("checkBusy"));
    m_checkBusy->setFixedWidth(400);
    // Last in the column: showing it moves nothing, so it keeps no room while hidden.
    QSizePolicy free = m_checkBusy->sizePolicy();
    free.setRetainSizeWhenHidden(false);
    m_checkBusy->setSizePolicy(free);
    column->addWidget(m_checkBusy, 0, Qt::AlignHCenter);
    column->addStretch(1);
    row->addWidget(form, 1);
}

MysqlSetting::MysqlSetting(SettingsStore *store, AlertDialogFacility *alerts, QWidget *parent)
    : QWidget(parent)
    , m_state(new MysqlSettingState(this, store, alerts))
{
    setObjectName(QStringLiteral("mysqlSetting"));
    setAttribute(Qt::WA_StyledBackground);
    m_state->build();
    // Whoever focuses the screen (the screen stack does on a push) focuses the button.
    setFocusProxy(m_state->saveButton());
    m_state->initState();
}

void MysqlSetting::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        setFocus(Qt::OtherFocusReason);
    }
}

} // namespace velmora

// The connection settings screen's widgets: the builders of its parts and the refresh from
// the state.
#include "screens/settings/mysql_setting_view.h"

#include "screens/settings/mysql_setting.h"
#include "support/fire_and_forget.h"
#include "theme/theme.h"
#include "widgets/busy_sign.h"
#include "widgets/outlined_text_field.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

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

// The state's build and refresh steps are the view's.
void MysqlSettingState::build()
{
    m_view = new MysqlSettingView(m_widget, this);
    m_view->build();
}

void MysqlSettingState::refresh()
{
    if (m_view)
        m_view->refresh();
}

MysqlSettingView::MysqlSettingView(MysqlSetting *screen, MysqlSettingState *state)
    : QObject(screen)
    , m_screen(screen)
    , m_state(state)
{
}

void MysqlSettingView::build()
{
    auto *outer = new QVBoxLayout(m_screen);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildTopBar());

    auto *row = new QHBoxLayout();
    row->setSpacing(0);
    outer->addLayout(row, 1);
    row->addWidget(buildSidePanel());
    row->addWidget(buildForm(), 1);
    // Whoever focuses the screen (the screen stack does on a push) focuses the button.
    m_screen->setFocusProxy(m_saveButton);
}

// Back control and title.
QWidget *MysqlSettingView::buildTopBar()
{
    auto *topBar = new QWidget(m_screen);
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
    connect(m_backButton, &QToolButton::clicked, m_state, [s = m_state] { s->close(QVariant()); });
    top->addWidget(m_backButton);
    auto *title = new QLabel(QStringLiteral("Connection Setting"), topBar);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setFont(pixelFont(title->font(), 22));
    top->addWidget(title, 1);
    return topBar;
}

// Decorative side panel with the picture at its bottom centre.
QWidget *MysqlSettingView::buildSidePanel()
{
    auto *side = new QWidget(m_screen);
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
    return side;
}

// The form area: one column.
QWidget *MysqlSettingView::buildForm()
{
    auto *form = new Form(m_screen);
    form->setObjectName(QStringLiteral("settingsForm"));
    m_state->settingsFormKey.attach(form);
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
    buildInputs(form, column);
    buildSaveButton(form, column);
    column->addStretch(1);
    return form;
}

void MysqlSettingView::buildInputs(Form *form, QVBoxLayout *column)
{
    auto addInput = [&](const char *name, const QString &label, Glyph glyph, const QString &emptyMessage,
                        TextController *controller) {
        auto *field = new OutlinedTextField(label, form);
        field->setObjectName(QLatin1String(name));
        field->setFixedWidth(400);
        field->setLeadingIcon(glyphIcon(glyph, colours::ink));
        field->setValidator(requireText(emptyMessage));
        field->setController(controller);
        column->addWidget(field, 0, Qt::AlignHCenter);
        return field;
    };
    m_hostInput = addInput("hostInput", QStringLiteral("IP Server"), Glyph::server,
                           QStringLiteral("Please enter your IP Server."), m_state->hostController);
    m_portInput = addInput("portInput", QStringLiteral("Port"), Glyph::port, QStringLiteral("Please enter your Port."),
                           m_state->portController);
    m_portInput->setAllowedCharacters(QRegularExpression(QStringLiteral("[0-9]")));
    m_userNameInput = addInput("userNameInput", QStringLiteral("Username"), Glyph::person,
                               QStringLiteral("Please enter your username."), m_state->userNameController);
    m_passwordInput = addInput("passwordInput", QStringLiteral("Password"), Glyph::lock,
                               QStringLiteral("Please enter your password."), m_state->passwordController);
    m_passwordInput->lineEdit()->setEchoMode(QLineEdit::Password);
    m_databaseNameInput = addInput("databaseNameInput", QStringLiteral("Database Name"), Glyph::database,
                                   QStringLiteral("Please enter your database name."), m_state->databaseNameController);
}

void MysqlSettingView::buildSaveButton(Form *form, QVBoxLayout *column)
{
    // "&&" shows one "&"; a single one would mark a shortcut letter instead.
    m_saveButton = new QPushButton(glyphIcon(Glyph::save, colours::onAction), QStringLiteral("Test && Save Setting"),
                                   form);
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
    connect(m_saveButton, &QPushButton::clicked, m_state, [s = m_state] { s->onSavePressed(); });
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
}

void MysqlSettingView::refresh()
{
    m_checkBusy->setBusy(m_state->checksRunning() > 0);
    // The inputs follow their texts by themselves; repainting is all that is left to do.
    m_screen->update();
}

} // namespace velmora

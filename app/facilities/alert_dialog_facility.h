#pragma once
// Modal alerts shown over the current screen: an animated icon for the kind, a title, a
// description and one or two buttons. showAlert() returns at once; nothing waits for an alert.
//
// Test seam: every open alert is an AlertDialog (object name "alertDialog") that is a child of
// the owner's top-level window; AlertDialog::openAlerts(window) lists them oldest first. Its
// parts carry the object names "alertTitle", "alertDescription", "alertConfirmButton",
// "alertCancelButton", "alertCloseButton" and "alertCard".

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVariantAnimation;

namespace velmora::plugins {
class VectorAnimationPlugin;
}

namespace velmora {

enum class AlertKind { success, error };
enum class AlertAnimation { scale, slideFromBottom };

struct AlertRequest {
    // The calling screen; the alert opens over its top-level window.
    QPointer<QWidget> owner;
    AlertKind kind = AlertKind::error;
    QString title;
    QString description;

    // Right-hand button, present only when onConfirm is set.
    std::optional<QString> confirmLabel;
    std::optional<QColor> confirmColor;
    std::function<void()> onConfirm;

    // Left-hand button, present only when onCancel is set.
    std::optional<QString> cancelLabel;
    std::optional<QColor> cancelColor;
    std::function<void()> onCancel;

    bool loopHeaderAnimation = false;
    AlertAnimation animation = AlertAnimation::scale;
    // Logical pixels; absent makes the alert as wide as the window.
    std::optional<int> width;
    bool showCloseIcon = false;

    // The three shapes the screens use.
    // Success: "ตกลง" in green runs onConfirm; 400 wide, slides in, icon once, close icon.
    static AlertRequest success(QWidget *owner, const QString &title, const QString &description,
                                std::function<void()> onConfirm);
    // Error of the same look whose only button is a red "ตกลง" that does nothing more.
    static AlertRequest errorNotice(QWidget *owner, const QString &title, const QString &description);
    // Error with the default "Ok" button, window wide, grows in, looping icon, no close icon.
    static AlertRequest errorBanner(QWidget *owner, const QString &title, const QString &description);

    static QColor defaultConfirmColor();  // green (0, 202, 113)
    static QColor defaultCancelColor();   // red
    static QString defaultConfirmLabel(); // "Ok"
    static QString defaultCancelLabel();  // "Cancel"
};

// One open alert: a layer over the whole window that takes its input, with the alert's card in
// the middle. Alerts over the same window stack: only the top one shows its card and takes the
// keyboard, and only the bottom one dims the window, so a stack of alerts dims it once.
class AlertDialog : public QWidget {
    Q_OBJECT
public:
    AlertDialog(AlertRequest request, QWidget *window, plugins::VectorAnimationPlugin *animations);
    ~AlertDialog() override;

    AlertKind kind() const { return m_request.kind; }
    QString title() const { return m_request.title; }
    QString description() const { return m_request.description; }
    const AlertRequest &request() const { return m_request; }
    bool isClosed() const { return m_closed; }

    QAbstractButton *confirmButton() const { return m_confirmButton; }
    QAbstractButton *cancelButton() const { return m_cancelButton; }
    QAbstractButton *closeButton() const { return m_closeButton; }
    QWidget *card() const { return m_card; }
    // Whether the opening animation has finished (and the alert is still open).
    bool isSettled() const;
    // The button that the keyboard starts on, and that Enter presses while the focus is on
    // the alert itself: the confirm button, else the cancel button.
    QAbstractButton *defaultButton() const;

    // Closes the alert without running an action (tap outside, Escape, close icon).
    // A second close is ignored.
    void dismiss();

    // Open alerts over `window`, oldest first.
    static QList<AlertDialog *> openAlerts(QWidget *window);

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildCard(plugins::VectorAnimationPlugin *animations);
    void layoutCard();
    QRect cardRect();
    void placeCard();
    void press(const std::function<void()> &action);
    bool close();
    bool isTopmost() const;
    bool isBottom() const;
    // Shows the card of the top alert only and repaints the stack over `window`.
    static void restack(QWidget *window);
    // Gives the keyboard to the alert: its default button once the card is up, else itself.
    void takeFocus();
    // The controls that Tab and Shift+Tab go round: the close icon, then the buttons.
    QList<QWidget *> focusRing() const;
    void keepFocusInside(QWidget *now);

    // Where the focus was before the first alert of the stack opened.
    QPointer<QWidget> m_focusBefore;

    AlertRequest m_request;
    QPointer<QWidget> m_window;
    QWidget *m_card = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_descriptionLabel = nullptr;
    QAbstractButton *m_confirmButton = nullptr;
    QAbstractButton *m_cancelButton = nullptr;
    QAbstractButton *m_closeButton = nullptr;
    QScrollArea *m_descriptionScroll = nullptr;
    QPoint m_finalCardPosition;
    QPixmap m_cardPicture;
    QVariantAnimation *m_entrance = nullptr;
    qreal m_progress = 0.0;
    bool m_entered = false;
    bool m_forwarding = false;
    bool m_closed = false;
};

class AlertDialogFacility : public QObject {
    Q_OBJECT
public:
    // `animations` draws the header icons; without it a still icon is drawn.
    explicit AlertDialogFacility(plugins::VectorAnimationPlugin *animations = nullptr, QObject *parent = nullptr);

    // Opens the alert over the owner's window and returns at once. Without an owner the
    // active window (or the first top-level window) is used.
    virtual void showAlert(AlertRequest request);

signals:
    void alertShown(velmora::AlertDialog *dialog);

private:
    plugins::VectorAnimationPlugin *m_animations;
};

} // namespace velmora

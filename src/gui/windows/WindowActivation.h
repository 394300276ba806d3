#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

// Brings a window to the front with the desktop's leave where the desktop wants one. On Wayland
// only a window that presents an activation token may take the focus; the compositor gives such
// tokens to launchers, which hand them on in XDG_ACTIVATION_TOKEN. Qt's Wayland plugin presents
// the token it finds in that variable when a window asks to be activated, so the token is put
// there for that one moment. Elsewhere the window is activated as it always was.
class WindowActivation : public QObject {
    Q_OBJECT
public:
    explicit WindowActivation(QWidget &window);

    // Desktops make tokens of a few dozen characters; anything much longer is not one.
    static constexpr int MaxTokenSize = 512;
    // Printable characters without blanks, and not too many: the token goes into the
    // environment and to the compositor as it is, so nothing else is passed on.
    static bool isUsableToken(const QByteArray &token);

    // The token this process was started with, taken out of the environment so that no program
    // started from here later inherits a token meant for this one; empty when there was none.
    static QByteArray takeStartToken();

    // Activates the window: at once when it is on the screen, else as soon as it is. A window
    // that is not on the screen yet cannot use a token; the token would be spent for nothing.
    void activate(const QByteArray &token);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void activateNow();

    QWidget &m_window;
    QPointer<QWindow> m_watched;
    QByteArray m_pendingToken;
    bool m_pending = false;
};

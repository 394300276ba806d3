#pragma once

#include <QObject>
#include <QPointer>

class QTimer;
class QWidget;
class QWindow;

// Says once that a window has first been painted on the screen, so that work the first sight
// of the window does not need (the history file, the tray icon, the window icon) waits until
// the user sees the window instead of delaying it.
class FirstPaint : public QObject {
    Q_OBJECT
public:
    // painted() comes this long after the window was shown if it has not been painted by then:
    // a window mapped where it is not seen (another workspace) may not be exposed for long.
    static constexpr int AnywayAfterMs = 3000;

    explicit FirstPaint(QWidget &window);

    // The window was shown (its showEvent): painted() follows once the window has handled its
    // first expose, which paints it; at once when it is minimized or hidden, as nothing is
    // painted then. Later calls change nothing.
    void windowShown();
    // The window starts hidden (in the tray): nothing will be painted, so painted() follows at
    // once.
    void windowStartsHidden();
    bool hasPainted() const { return m_painted; }

signals:
    void painted();  // once

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void tell();

    QWidget &m_window;
    QPointer<QWindow> m_exposeWatched;
    QTimer *m_anyway = nullptr;
    bool m_shown = false;
    bool m_painted = false;
};

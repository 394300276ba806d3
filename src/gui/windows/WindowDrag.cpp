#include "gui/windows/WindowDrag.h"

#include "gui/windows/ScreenSnap.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

WindowDrag::WindowDrag(QWidget &window, DragsAt dragsAt)
    : QObject(&window),
      m_window(window),
      m_dragsAt(std::move(dragsAt))
{
}

void WindowDrag::windowShown()
{
    if (m_watching)
        return;
    if (QWindow *window = m_window.windowHandle()) {
        window->installEventFilter(this);
        m_watching = true;
    }
}

bool WindowDrag::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window.windowHandle()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            return handle(static_cast<QMouseEvent *>(event));
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool WindowDrag::handle(QMouseEvent *event)
{
    const QPoint mouse = event->globalPosition().toPoint();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (event->button() == Qt::LeftButton) {
            // Decided once, by the spot where the button went down, not by wherever the mouse
            // happens to be later on.
            m_grip.reset();
            if (m_dragsAt(event->position().toPoint()))
                m_grip = mouse - m_window.frameGeometry().topLeft();
        }
        return false;  // the control under the mouse still gets its press
    case QEvent::MouseButtonRelease:
        // Seen here before any control can take it, so every drag ends with its release.
        if (event->button() == Qt::LeftButton)
            m_grip.reset();
        return false;
    case QEvent::MouseMove:
        break;
    default:
        return false;
    }
    if (!m_grip)
        return false;
    if (!(event->buttons() & Qt::LeftButton)) {
        m_grip.reset();  // the button came up where this window could not see it
        return false;
    }
    // A Wayland client cannot place its own window; there the compositor moves it.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        m_grip.reset();
        if (QWindow *window = m_window.windowHandle())
            window->startSystemMove();
        return true;
    }
    // The window is moved here rather than by the window manager so that it snaps to the
    // screen edges the same way on every desktop.
    QRect frame = m_window.frameGeometry();
    frame.moveTopLeft(mouse - *m_grip);
    const QScreen *screen = QGuiApplication::screenAt(mouse);
    if (!screen)
        screen = m_window.screen();
    m_window.move(screen ? snappedToScreenEdges(frame, screen->availableGeometry())
                         : frame.topLeft());
    return true;  // while the window moves, the controls under the mouse are not hovered
}

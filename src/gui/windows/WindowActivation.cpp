#include "gui/windows/WindowActivation.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

const char TokenVariable[] = "XDG_ACTIVATION_TOKEN";

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace

WindowActivation::WindowActivation(QWidget &window) : QObject(&window), m_window(window)
{
}

bool WindowActivation::isUsableToken(const QByteArray &token)
{
    return !token.isEmpty() && token.size() <= MaxTokenSize
           && std::all_of(token.cbegin(), token.cend(), [](char c) { return c > ' ' && c < 0x7f; });
}

QByteArray WindowActivation::takeStartToken()
{
    const QByteArray token = qgetenv(TokenVariable);
    qunsetenv(TokenVariable);
    return isUsableToken(token) ? token : QByteArray();
}

void WindowActivation::activate(const QByteArray &token)
{
    m_pendingToken = isUsableToken(token) ? token : QByteArray();
    QWindow *window = m_window.windowHandle();
    if (m_pendingToken.isEmpty() || !window || window->isExposed()) {
        m_pending = false;
        activateNow();
        return;
    }
    m_pending = true;
    if (window && m_watched != window) {
        window->installEventFilter(this);
        m_watched = window;
    }
}

bool WindowActivation::eventFilter(QObject *watched, QEvent *event)
{
    if (m_pending && watched == m_watched && event->type() == QEvent::Expose
        && m_watched->isExposed()) {
        m_pending = false;
        // After the expose has been handled: the compositor then knows the window as shown.
        QMetaObject::invokeMethod(this, &WindowActivation::activateNow, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void WindowActivation::activateNow()
{
    const bool presentToken = !m_pendingToken.isEmpty() && onWayland();
    if (presentToken)
        qputenv(TokenVariable, m_pendingToken);
    m_window.activateWindow();
    // Qt takes the token out again when it used it; where it could not (a compositor without
    // activation), it must not linger for programs started from here.
    if (presentToken)
        qunsetenv(TokenVariable);
    m_pendingToken.clear();
}

/*
 * Emits painted() once, after the window's first expose or without one where none is to be waited
 * for. Whichever of windowShown() and windowStartsHidden() is called first decides the path, and
 * later calls do nothing. Both paths end in tell(), through a queued call or the fallback timer.
 */
#include "gui/windows/FirstPaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

FirstPaint::FirstPaint(QWidget &window) : QObject(&window), m_window(window)
{
}

void FirstPaint::windowShown()
{
    if (m_shown)
        return;
    m_shown = true;
    QWindow *handle = m_window.windowHandle();
    // A window in one of these states may have no further expose to wait for.
    if (m_window.isMinimized() || !m_window.isVisible() || !handle || handle->isExposed()) {
        QMetaObject::invokeMethod(this, &FirstPaint::tell, Qt::QueuedConnection);
        return;
    }
    m_exposeWatched = handle;
    handle->installEventFilter(this);
    // Should no expose arrive, the timer still gets the signal out.
    m_anyway = new QTimer(this);
    m_anyway->setSingleShot(true);
    connect(m_anyway, &QTimer::timeout, this, &FirstPaint::tell);
    m_anyway->start(AnywayAfterMs);
}

void FirstPaint::windowStartsHidden()
{
    if (m_shown)
        return;
    m_shown = true;
    QMetaObject::invokeMethod(this, &FirstPaint::tell, Qt::QueuedConnection);
}

bool FirstPaint::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_exposeWatched && event->type() == QEvent::Expose
        && m_exposeWatched->isExposed()) {
        // Queued: the window paints while it handles this expose; what waited comes after.
        QMetaObject::invokeMethod(this, &FirstPaint::tell, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

// Several queued calls can arrive, so m_painted limits the signal to one.
void FirstPaint::tell()
{
    if (m_exposeWatched) {
        m_exposeWatched->removeEventFilter(this);
        m_exposeWatched = nullptr;
    }
    if (m_anyway)
        m_anyway->stop();
    if (m_painted)
        return;
    m_painted = true;
    emit painted();
}

#include "gui/windows/DeferredWindowIcon.h"

#include "gui/widgets/Pictures.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

DeferredWindowIcon::DeferredWindowIcon(QObject *parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

DeferredWindowIcon::~DeferredWindowIcon()
{
    if (!m_given)
        qApp->removeEventFilter(this);
}

void DeferredWindowIcon::give()
{
    if (m_given)
        return;
    m_given = true;
    qApp->removeEventFilter(this);
    QApplication::setWindowIcon(appIcon());
}

bool DeferredWindowIcon::eventFilter(QObject *watched, QEvent *event)
{
    // Windows that come before the main window is painted are modal: they keep the user until
    // they are answered, so they cannot wait for it.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        const auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow() && widget->isModal())
            give();
    }
    return QObject::eventFilter(watched, event);
}

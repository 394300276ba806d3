/*
 * Answers a screen reader's questions about a bar, reading position, minimum and maximum from the
 * widget at each call. Qt gets at these value methods through interface_cast().
 */
#include "gui/widgets/AccessibleProgressBar.h"

#include "gui/widgets/TVistaProBar.h"

AccessibleProgressBar::AccessibleProgressBar(TVistaProBar *bar)
    : QAccessibleWidget(bar, QAccessible::ProgressBar)
{
}

TVistaProBar *AccessibleProgressBar::bar() const
{
    // The constructor takes nothing but a TVistaProBar, which makes this downcast valid.
    return static_cast<TVistaProBar *>(widget());
}

void *AccessibleProgressBar::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString AccessibleProgressBar::text(QAccessible::Text kind) const
{
    // Only what the window says; never the tooltip, which may be markup.
    if (kind == QAccessible::Description)
        return widget()->accessibleDescription();
    return QAccessibleWidget::text(kind);
}

QVariant AccessibleProgressBar::currentValue() const
{
    return bar()->position();
}

void AccessibleProgressBar::setCurrentValue(const QVariant &)
{
}

QVariant AccessibleProgressBar::maximumValue() const
{
    return bar()->maximum();
}

QVariant AccessibleProgressBar::minimumValue() const
{
    return bar()->minimum();
}

QVariant AccessibleProgressBar::minimumStepSize() const
{
    return 0;
}

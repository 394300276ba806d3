#include "gui/widgets/TextLabel.h"

#include "gui/widgets/WidgetAccessibility.h"

TextLabel::TextLabel(QWidget *parent) : QLabel(parent)
{
    installWidgetAccessibility();
    // Its text comes from a server's reply or the settings file as often as not: never markup.
    setTextFormat(Qt::PlainText);
}

TextLabel::TextLabel(const QString &text, QWidget *parent) : TextLabel(parent)
{
    setText(text);
}

void TextLabel::setTexts(const QString &whole, const QString &shown)
{
    const QString before = wholeText();
    m_whole = whole;
    // Named by its whole text before the shown one is set: a label without a name of its own
    // would tell readers of a new name whenever its shown text changes, also where only its
    // room did.
    if (accessibleName() != whole)
        setAccessibleName(whole);
    setText(shown);
    if (before == whole)
        return;
    QAccessibleTextUpdateEvent event(this, 0, before, whole);
    QAccessible::updateAccessibility(&event);
}

#include "widgets/TextLabel.h"

#include "widgets/WidgetAccessibility.h"

TextLabel::TextLabel(QWidget *parent)
    : QLabel(parent)
{
    installWidgetAccessibility();
    // Its text comes from a server's reply or the settings file as often as not: never markup.
    setTextFormat(Qt::PlainText);
}

TextLabel::TextLabel(const QString &text, QWidget *parent)
    : TextLabel(parent)
{
    setText(text);
}

void TextLabel::setTexts(const QString &whole, const QString &shown)
{
    const QString before = wholeText();
    setText(shown);
    m_whole = whole;
    if (before == whole)
        return;
    QAccessibleTextUpdateEvent textEvent(this, 0, before, whole);
    QAccessible::updateAccessibility(&textEvent);
    // Without a name of its own the label is named by its text, so readers that follow names
    // hear the change too.
    if (accessibleName().isEmpty()) {
        QAccessibleEvent nameEvent(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&nameEvent);
    }
}

#pragma once

#include <QAccessible>
#include <QLabel>

#include <optional>

// A plain-text label that may show its text cut short where it has too little room. Screen
// readers get the whole text, as its name and as text, whatever the label has room for, and
// they are told when it changes: a new status is heard, not only seen.
class TextLabel : public QLabel {
    Q_OBJECT
public:
    explicit TextLabel(QWidget *parent = nullptr);
    explicit TextLabel(const QString &text, QWidget *parent = nullptr);

    // Shows `shown`, the whole text or a shortened form of it, and hands the whole text to
    // screen readers, as the label's name and as its text.
    void setTexts(const QString &whole, const QString &shown);
    // The whole text; the shown one until setTexts was called.
    QString wholeText() const { return m_whole.value_or(text()); }

    // What the label is to a screen reader: text (the default), a link or a button.
    void setAccessibleRole(QAccessible::Role role) { m_role = role; }
    QAccessible::Role accessibleRole() const { return m_role; }
    // Whether it does something when pressed; a label that only shows text does not.
    virtual bool isPressable() const { return false; }
    virtual void press() {}

private:
    std::optional<QString> m_whole;
    QAccessible::Role m_role = QAccessible::StaticText;
};

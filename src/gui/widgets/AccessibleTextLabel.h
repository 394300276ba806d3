#pragma once

#include <QAccessibleWidget>

class TextLabel;

// A TextLabel to a screen reader: its whole text as its name and as read-only text (also where
// the label shows it cut), in the role the label was given, with a press action where the
// label does something when clicked.
class AccessibleTextLabel : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessibleTextLabel(TextLabel *label);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

    // The text, read only: no caret and no selection.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    TextLabel *label() const;
    // How many characters at the start the label shows as they stand in the whole text.
    int shownLength() const;
};

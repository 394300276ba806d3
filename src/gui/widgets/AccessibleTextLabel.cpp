/*
 * Gives a screen reader a label's text, role and press action. Reading goes by wholeText(), while
 * places on the screen go by text(), the string the label shows. shownLength() links the two: a
 * character past it can be read but has no rectangle. offsetAtPoint() searches with
 * characterRect(), so the two agree. No text is kept here; it is read from the label when asked
 * for.
 */
#include "gui/widgets/AccessibleTextLabel.h"

#include "gui/widgets/TextLabel.h"

#include <QFontMetrics>

#include <algorithm>

AccessibleTextLabel::AccessibleTextLabel(TextLabel *label) : QAccessibleWidget(label)
{
}

TextLabel *AccessibleTextLabel::label() const
{
    return static_cast<TextLabel *>(widget());
}

void *AccessibleTextLabel::interface_cast(QAccessible::InterfaceType type)
{
    // A picture that acts as a button has no text to read.
    if (type == QAccessible::TextInterface && !label()->wholeText().isEmpty())
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::Role AccessibleTextLabel::role() const
{
    return label()->accessibleRole();
}

QAccessible::State AccessibleTextLabel::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    // Its text cannot be edited; a button has no text to edit in the first place.
    state.readOnly = role() != QAccessible::Button;
    return state;
}

QString AccessibleTextLabel::text(QAccessible::Text kind) const
{
    switch (kind) {
    case QAccessible::Name: {
        const QString name = widget()->accessibleName();
        return name.isEmpty() ? label()->wholeText() : name;
    }
    case QAccessible::Description:
        // Only what the window says; never the tooltip, which holds the whole text as markup.
        return widget()->accessibleDescription();
    default:
        return QAccessibleWidget::text(kind);
    }
}

QStringList AccessibleTextLabel::actionNames() const
{
    QStringList names = QAccessibleWidget::actionNames();
    // Put first, ahead of the actions of the base class. doAction() tests the same conditions and
    // has to be kept in step with this.
    if (label()->isPressable() && widget()->isEnabled())
        names.prepend(pressAction());
    return names;
}

void AccessibleTextLabel::doAction(const QString &actionName)
{
    // Tested again, since the label may have been disabled after its action names were read. Other
    // actions go to the base class.
    if (actionName == pressAction() && label()->isPressable() && widget()->isEnabled()) {
        label()->press();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

// Both offsets are written even though nothing is selected, so the caller does not read unset
// values.
void AccessibleTextLabel::selection(int, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
}

int AccessibleTextLabel::selectionCount() const
{
    return 0;
}

void AccessibleTextLabel::addSelection(int, int)
{
}

void AccessibleTextLabel::removeSelection(int)
{
}

void AccessibleTextLabel::setSelection(int, int, int)
{
}

int AccessibleTextLabel::cursorPosition() const
{
    return 0;
}

void AccessibleTextLabel::setCursorPosition(int)
{
}

// Offsets out of range are pulled in, not refused. For "offline", (3, -1) gives "line", (-2, 3)
// gives "off", and (5, 2) gives an empty string because the end is raised to the start.
QString AccessibleTextLabel::text(int startOffset, int endOffset) const
{
    const QString whole = label()->wholeText();
    const int start = std::clamp(startOffset, 0, int(whole.size()));
    // An end of -1 means to the end of the text.
    const int end =
        endOffset < 0 ? int(whole.size()) : std::clamp(endOffset, start, int(whole.size()));
    return whole.mid(start, end - start);
}

int AccessibleTextLabel::characterCount() const
{
    return int(label()->wholeText().size());
}

// Counts up to the first difference or the end of the shorter string. A whole text of "server01"
// shown as "serv..." gives 4; the same text in both gives its full length, and a difference in the
// first character gives 0.
int AccessibleTextLabel::shownLength() const
{
    const QString whole = label()->wholeText();
    const QString shown = label()->text();
    const auto differ = std::mismatch(whole.cbegin(), whole.cend(), shown.cbegin(), shown.cend());
    return int(differ.first - whole.cbegin());
}

QRect AccessibleTextLabel::characterRect(int offset) const
{
    // Only the characters the label shows have a place on the screen.
    if (offset < 0 || offset >= shownLength())
        return {};
    const QString shown = label()->text();
    const QFontMetrics metrics = label()->fontMetrics();
    // Places the shown text in the label by its alignment, so line.left() is where the text
    // begins. The whole text would give a wrong start for a centred or right-aligned label that
    // shows it cut.
    const QRect line =
        metrics.boundingRect(label()->contentsRect(), int(label()->alignment()), shown);
    // The left edge is the width of the text before the character. With the line at 4 and
    // characters 7 pixels wide, offset 3 starts at 4 + 21 = 25.
    const QRect character(line.left() + metrics.horizontalAdvance(shown.left(offset)), line.top(),
                          metrics.horizontalAdvance(shown.mid(offset, 1)), line.height());
    // Accessibility rectangles are in screen coordinates, as is the point offsetAtPoint() compares
    // them with.
    return QRect(label()->mapToGlobal(character.topLeft()), character.size());
}

int AccessibleTextLabel::offsetAtPoint(const QPoint &point) const
{
    const int shown = shownLength();
    for (int offset = 0; offset < shown; ++offset) {
        if (characterRect(offset).contains(point))
            return offset;
    }
    // The point is beside the text or on the part that differs from the whole text.
    return -1;
}

void AccessibleTextLabel::scrollToSubstring(int, int)
{
}

QString AccessibleTextLabel::attributes(int, int *startOffset, int *endOffset) const
{
    // One plain run of text, without attributes of its own.
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

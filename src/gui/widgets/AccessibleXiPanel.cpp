/*
 * Presents a panel to a screen reader as a tab that can be selected and pressed, or as a plain
 * group. isTile() decides which, and the role, state, actions and key binding each ask it anew, so
 * they have to change together if a new kind of panel is added.
 */
#include "gui/widgets/AccessibleXiPanel.h"

#include "gui/widgets/TXiPanel.h"

AccessibleXiPanel::AccessibleXiPanel(TXiPanel *panel) : QAccessibleWidget(panel)
{
}

TXiPanel *AccessibleXiPanel::panel() const
{
    return static_cast<TXiPanel *>(widget());
}

// What the panel is, is asked each time: a tile gets its focus policy after it is made.
QAccessible::Role AccessibleXiPanel::role() const
{
    return panel()->isTile() ? QAccessible::PageTab : QAccessible::Client;
}

QAccessible::State AccessibleXiPanel::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    if (panel()->isTile()) {
        state.selectable = true;
        // The single border is what marks the selected tile, so a change to when a panel has it
        // also changes what is announced.
        state.selected = panel()->singleBorder();
    }
    return state;
}

QString AccessibleXiPanel::text(QAccessible::Text kind) const
{
    switch (kind) {
    case QAccessible::Name: {
        const QString name = widget()->accessibleName();
        // A name set on the widget goes before the panel's caption.
        return name.isEmpty() ? panel()->caption() : name;
    }
    case QAccessible::Description:
        // Only what the window says; never the tooltip, which is markup.
        return widget()->accessibleDescription();
    default:
        return QAccessibleWidget::text(kind);
    }
}

QStringList AccessibleXiPanel::actionNames() const
{
    QStringList names = QAccessibleWidget::actionNames();
    if (panel()->isTile() && widget()->isEnabled())
        names.prepend(pressAction());
    return names;
}

void AccessibleXiPanel::doAction(const QString &actionName)
{
    // The same conditions as in actionNames(), tested again because the panel may have changed
    // since the names were read.
    if (actionName == pressAction() && panel()->isTile() && widget()->isEnabled()) {
        panel()->click();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

QStringList AccessibleXiPanel::keyBindingsForAction(const QString &actionName) const
{
    // Does not depend on the panel being enabled, so a disabled tile still names its key though it
    // offers no press.
    if (actionName == pressAction() && panel()->isTile())
        return {QStringLiteral("Space")};
    return QAccessibleWidget::keyBindingsForAction(actionName);
}

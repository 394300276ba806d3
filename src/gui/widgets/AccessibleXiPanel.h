#pragma once

#include <QAccessibleWidget>

class TXiPanel;

// A gradient panel to a screen reader. A panel that takes the keyboard focus is a server's
// tile: a page tab with the server's name, the description the window gives it, selected while
// its server is the one shown, and pressed as a click or Space presses it. Any other panel is
// a plain group of controls.
class AccessibleXiPanel : public QAccessibleWidget {
public:
    explicit AccessibleXiPanel(TXiPanel *panel);

    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;

private:
    TXiPanel *panel() const;
};

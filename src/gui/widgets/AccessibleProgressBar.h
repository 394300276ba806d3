#pragma once

#include <QAccessibleWidget>

class TVistaProBar;

// A bar to a screen reader: a progress bar with its position as its value and, as its
// description, the text the window gives it (a usage bar's sizes). Whether its marquee runs is
// not said: that changes at every poll, and is no news to a listener.
class AccessibleProgressBar : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleProgressBar(TVistaProBar *bar);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text kind) const override;

    QVariant currentValue() const override;
    // The bar shows what the window decided; a screen reader cannot move it.
    void setCurrentValue(const QVariant &value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

private:
    TVistaProBar *bar() const;
};

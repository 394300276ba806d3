#pragma once

#include "core/UsageThresholds.h"

#include <QSpinBox>

// One kind's threshold of a single server: "default" (the Preferences' threshold holds),
// "off", or a percentage of its own, 1 to 100, stepped through in that order.
class ThresholdSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit ThresholdSpinBox(QWidget *parent = nullptr);

    ThresholdOverride::Item item() const;
    void setItem(const ThresholdOverride::Item &item);

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString &text) const override;
    QValidator::State validate(QString &text, int &pos) const override;
};

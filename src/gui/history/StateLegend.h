#pragma once

#include <QWidget>

// What the colours of the state band mean, in one line.
class StateLegend : public QWidget {
    Q_OBJECT
public:
    explicit StateLegend(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

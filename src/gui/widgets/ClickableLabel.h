#pragma once

#include <QLabel>

// A label that reacts to a left click (the host line, the maker's link, the donation picture).
// It takes the mouse press itself, so the matching release comes back to it.
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

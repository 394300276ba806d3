#pragma once

#include "gui/widgets/TextLabel.h"

// A label that reacts to a left click (the host line, the maker's link, the donation picture),
// and to a screen reader's press. It takes the mouse press itself, so the matching release
// comes back to it.
class ClickableLabel : public TextLabel {
    Q_OBJECT
public:
    using TextLabel::TextLabel;

    bool isPressable() const override { return true; }
    void press() override { emit clicked(); }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

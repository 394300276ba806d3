#pragma once

#include <QWidget>

// The small mark beside a usage percentage while the figure stands at or above its threshold:
// a dark red triangle pointing up, apart from the round state marks and from the bar's own
// colours, which keep their meaning. Its tooltip and accessible name say which threshold.
class UsageMark : public QWidget {
    Q_OBJECT
public:
    static constexpr int Side = 8;

    explicit UsageMark(QWidget *parent = nullptr);

    // Shows the mark with its words, or hides it when text is empty.
    void setThreshold(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
};

#pragma once

#include "storage/history/StateSpans.h"

#include <QImage>
#include <QWidget>

// The states of one server over a range as a coloured band, oldest on the left.
class StateTimeline : public QWidget {
    Q_OBJECT
public:
    explicit StateTimeline(QWidget *parent = nullptr);

    void setSpans(const QList<StateSpan> &spans, qint64 fromMs, qint64 toMs);
    // The state drawn in a column of the band (for a pixel x inside it).
    ServerStatus statusAt(int x) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    QRect bandRect() const;

    QList<StateSpan> m_spans;
    qint64 m_fromMs = 0;
    qint64 m_toMs = 0;
    QList<ServerStatus> m_columns;
    QImage m_image;
};

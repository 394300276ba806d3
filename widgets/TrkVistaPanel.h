#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

// The gradient top bar: Color1 to Color2 in the upper half, Color3 to Color4 in the lower
// half, a thin frame, no bottom line.
class TrkVistaPanel : public QWidget {
    Q_OBJECT
public:
    explicit TrkVistaPanel(QWidget *parent = nullptr);
    void setColors(const QColor &c1, const QColor &c2, const QColor &c3, const QColor &c4,
                   const QColor &frame);

signals:
    void mouseDragStarted();  // left button pressed and moved on the bar itself

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    QColor m_c1, m_c2, m_c3, m_c4, m_frame;
    QImage m_cache;
};

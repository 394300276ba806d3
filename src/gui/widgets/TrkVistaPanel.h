#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

// The gradient top bar: Color1 to Color2 in the upper half, Color3 to Color4 in the lower
// half, a thin frame, no bottom line. It only paints; its owner handles the mouse.
class TrkVistaPanel : public QWidget {
    Q_OBJECT
public:
    explicit TrkVistaPanel(QWidget *parent = nullptr);
    void setColors(const QColor &c1, const QColor &c2, const QColor &c3, const QColor &c4,
                   const QColor &frame);
    QColor color1() const { return m_c1; }
    QColor color2() const { return m_c2; }
    QColor color3() const { return m_c3; }
    QColor color4() const { return m_c4; }
    QColor frameColor() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    QColor m_c1, m_c2, m_c3, m_c4, m_frame;
    QImage m_cache;
};

/*
 * Paints a bar of two stacked gradients from a cached image, which new colours or a new size throw
 * away and the next paint builds again, as it does after a change of pixel ratio.
 */
#include "gui/widgets/TrkVistaPanel.h"

#include "gui/widgets/PixelImage.h"
#include "gui/widgets/WindowsColors.h"

#include <QLinearGradient>
#include <QPainter>

// The main window's colours; the settings window sets its own lower end.
TrkVistaPanel::TrkVistaPanel(QWidget *parent)
    : QWidget(parent),
      m_c1(Colors::White),
      m_c2(Colors::Gray),
      m_c3(Colors::TopBarLight),
      m_c4(Colors::TopBarCyan),
      m_frame(Colors::Gray)
{
    // The image covers the whole widget, so Qt need not clear the background before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TrkVistaPanel::setColors(const QColor &c1, const QColor &c2, const QColor &c3,
                              const QColor &c4, const QColor &frame)
{
    m_c1 = c1;
    m_c2 = c2;
    m_c3 = c3;
    m_c4 = c4;
    m_frame = frame;
    m_cache = QImage();
    update();
}

void TrkVistaPanel::rebuild()
{
    m_cache = pixelImage(this, size(), QImage::Format_RGB32);
    const int w = width();
    const int h = height();
    // With an odd height the lower part gets the extra row: 51 splits into 25 and 26, leaving no
    // gap.
    const int half = h / 2;

    QPainter p(&m_cache);
    QLinearGradient upper(0, 0, 0, half);
    upper.setColorAt(0, m_c1);
    upper.setColorAt(1, m_c2);
    p.fillRect(0, 0, w, half, upper);
    QLinearGradient lower(0, half, 0, h);
    lower.setColorAt(0, m_c3);
    lower.setColorAt(1, m_c4);
    p.fillRect(0, half, w, h - half, lower);

    p.setPen(m_frame);
    // Lines include their end points, hence w - 1 and h - 1 for the last column and row.
    p.drawLine(0, 0, w - 1, 0);
    p.drawLine(0, 0, 0, h - 1);
    p.drawLine(w - 1, 0, w - 1, h - 1);
}

void TrkVistaPanel::paintEvent(QPaintEvent *)
{
    if (!fitsPixelRatio(m_cache, this))
        rebuild();
    QPainter p(this);
    p.drawImage(0, 0, m_cache);
}

void TrkVistaPanel::resizeEvent(QResizeEvent *event)
{
    m_cache = QImage();
    QWidget::resizeEvent(event);
}

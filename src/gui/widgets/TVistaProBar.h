#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

class QTimer;

// A progress bar with a fill colour and a marquee mode (a moving block that fades at its ends).
// The animation timer runs only while the marquee is on and the bar is visible.
class TVistaProBar : public QWidget {
    Q_OBJECT
public:
    explicit TVistaProBar(QWidget *parent = nullptr);

    void setRange(int minimum, int maximum);  // a maximum below the minimum is raised to it
    int minimum() const { return m_min; }
    int maximum() const { return m_max; }
    void setPosition(int position);  // held within the range
    int position() const { return m_position; }
    void setBarColor(const QColor &color);
    QColor barColor() const { return m_color; }
    // size: length of the moving block; fade: length of the soft part at each of its ends;
    // speed: milliseconds between two steps (lower is faster).
    void setMarqueeParameters(int size, int fade, int speed);
    int marqueeSize() const { return m_marqueeSize; }
    int marqueeFade() const { return m_fade; }
    int marqueeSpeed() const { return m_speed; }
    void setMarquee(bool on);
    bool marquee() const { return m_marquee; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void advance();
    void updateTimer();
    int stepInterval() const;
    QRect innerRect() const;
    void rebuildTrack();
    void rebuildFill();
    void rebuildBlock();

    int m_min = 0, m_max = 100, m_position = 0;
    QColor m_color;
    bool m_marquee = false;
    int m_marqueeSize = 50, m_fade = 25, m_speed = 25, m_offset = 0;
    QTimer *m_timer = nullptr;
    QImage m_track, m_fill, m_block;
};

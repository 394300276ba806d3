#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

// A progress bar with a fill colour and a marquee mode (a moving block that fades at its ends).
// The animation timer runs only while the marquee is on.
class TVistaProBar : public QWidget {
    Q_OBJECT
public:
    explicit TVistaProBar(QWidget *parent = nullptr);

    void setRange(int minimum, int maximum);
    void setPosition(int position);  // held within the range
    int position() const { return m_position; }
    void setBarColor(const QColor &color);
    QColor barColor() const { return m_color; }
    void setMarqueeParameters(int size, int fade, int speed);
    void setMarquee(bool on);
    bool marquee() const { return m_marquee; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_min = 0, m_max = 100, m_position = 0;
    QColor m_color;
    bool m_marquee = false;
    int m_marqueeSize = 50, m_fade = 25, m_speed = 25, m_offset = 0;
    QTimer *m_timer = nullptr;
};

#pragma once

#include <QImage>
#include <QList>
#include <QWidget>

#include <optional>

// One usage figure (disk, memory or bandwidth) over a range: the mean as a line, lowest to
// highest as a lighter band behind it, the quota as a dashed line, and the usage threshold (a
// share of the quota) as a dotted line. Values in bytes.
class UsageChart : public QWidget {
    Q_OBJECT
public:
    struct Point {
        qint64 atMs = 0;  // start of the minute or hour
        qint64 lengthMs = 0;
        double min = 0;
        double avg = 0;
        double max = 0;
        double quota = 0;  // 0: unknown
    };

    explicit UsageChart(const QString &title, QWidget *parent = nullptr);

    void setPoints(const QList<Point> &points, qint64 fromMs, qint64 toMs);
    // The threshold in percent of the quota, drawn wherever the quota is known; none: no line.
    void setThreshold(std::optional<int> percent);
    std::optional<int> threshold() const { return m_threshold; }
    QString title() const { return m_title; }
    QString summary() const { return m_summary; }  // "17.00 GB of 50.00 GB" at the end
    double scaleTop() const { return m_top; }      // bytes at the top edge

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    QRect plotRect() const;

    QString m_title;
    QString m_summary;
    QList<Point> m_points;
    qint64 m_fromMs = 0;
    qint64 m_toMs = 0;
    double m_top = 0;
    std::optional<int> m_threshold;
    QImage m_image;
};

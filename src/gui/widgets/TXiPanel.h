#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

// A vertically filled gradient panel. Used for the status areas and for the server tiles of
// the tile strip (caption centred, clickable, optional single border). The silver scheme is the
// default; setting a gradient colour turns the scheme to custom.
class TXiPanel : public QWidget {
    Q_OBJECT
public:
    enum ColorScheme { csSilver, csCustom };

    explicit TXiPanel(QWidget *parent = nullptr);

    void setColorScheme(ColorScheme scheme);  // csSilver restores the silver colours
    ColorScheme colorScheme() const { return m_scheme; }
    void setColorGrad(const QColor &color);  // switches the scheme to csCustom
    QColor colorGrad() const { return m_grad; }
    QColor colorFace() const { return m_face; }
    QColor colorLight() const { return m_light; }
    QColor colorDark() const { return m_dark; }
    // Switches the scheme to csCustom unless the four colours are the silver ones.
    void setFaceColors(const QColor &face, const QColor &grad, const QColor &light,
                       const QColor &dark);

    void setCaption(const QString &caption);
    QString caption() const { return m_caption; }
    // The caption as it is drawn: whole when it fits the room beside the mark, else cut once
    // with "…".
    QString shownCaption() const { return captionPlace().text; }
    // The shown server's tile has a border; to a screen reader it is the selected one.
    void setSingleBorder(bool on);
    bool singleBorder() const { return m_border; }
    // A small state mark drawn beside the caption, on top of the panel's own colours. An
    // invalid colour (the default) draws none.
    void setMarkColor(const QColor &color);
    QColor markColor() const { return m_mark; }

    // A panel that takes the keyboard focus is a server's tile: a click, Space, Enter and a
    // screen reader's press pick it.
    bool isTile() const { return focusPolicy() & Qt::TabFocus; }
    void click() { emit clicked(); }

signals:
    void clicked();  // left button pressed and released inside the panel, or click()

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // A tile is clicked with Space or Enter and shows a focus frame while it has the focus.
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    struct CaptionPlace {
        QRectF mark;     // empty without a mark
        QRect textArea;  // where the caption is drawn, at least as wide as it is
        Qt::Alignment alignment;
        QString text;
    };
    CaptionPlace captionPlace() const;
    void rebuild();
    void colorsChanged();
    ColorScheme m_scheme = csSilver;
    QColor m_face, m_grad, m_light, m_dark;
    QString m_caption;
    QColor m_mark;
    bool m_border = false;
    QImage m_cache;
};

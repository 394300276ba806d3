#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>

// A glossy toolbar button. Besides the usual transient press it has a latched Down state that
// only code changes (the monitor switch uses it); a click never flips it by itself.
class TrkGlassButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TrkGlassButton(QWidget *parent = nullptr);

    bool Down() const { return m_latchedDown; }
    void setDownState(bool down);

    // -1 for no image; otherwise an index into the shared twelve-image toolbar list.
    void setImageIndex(int index);
    int imageIndex() const { return m_imageIndex; }
    void setTextCentered(bool centered);
    bool textCentered() const { return m_textCentered; }

    // Where the caption is drawn (it is cut with "…" where it is wider), and the most room a
    // caption can have at the button's size.
    QRect textArea() const;
    int captionRoom() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    enum class Look { Normal, Hover, Pressed, Disabled };
    Look currentLook() const;
    int contentLeft() const;  // of the image, or of the caption without one
    void rebuild(Look look);

    bool m_latchedDown = false;
    bool m_hover = false;
    bool m_keyboardFocus = false;  // the focus ring shows only after keyboard navigation
    bool m_textCentered = false;
    int m_imageIndex = -1;
    QImage m_cache;  // the body for m_cacheLook at the current size
    Look m_cacheLook = Look::Normal;
};

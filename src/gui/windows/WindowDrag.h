#pragma once

#include <QObject>
#include <QPoint>

#include <functional>
#include <optional>

class QMouseEvent;
class QWidget;

// Lets the user move a frameless-looking window by its background: a left press on a spot
// that drags and a move then carry the window along, snapping it to the screen edges the same
// way on every desktop. It sees the mouse on its way to the controls, so presses, moves and
// releases of a drag reach it even where a control takes them.
class WindowDrag : public QObject {
    Q_OBJECT
public:
    using DragsAt = std::function<bool(const QPoint &clientPos)>;
    // dragsAt: whether a press on this spot of the window (in its own coordinates) drags it.
    WindowDrag(QWidget &window, DragsAt dragsAt);

    // The window was shown: from now on its native window's mouse events are watched.
    void windowShown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool handle(QMouseEvent *event);

    QWidget &m_window;
    DragsAt m_dragsAt;
    bool m_watching = false;
    // From a left press on a spot that drags the window until its release: the mouse's place
    // relative to the frame's top-left corner when the button went down.
    std::optional<QPoint> m_grip;
};

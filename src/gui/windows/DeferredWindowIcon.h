#pragma once

#include <QObject>

// Gives the program's windows their icon once the main window has been painted: decoding every
// size of it and handing them to the window system takes several milliseconds that the first
// sight of the window does not need. A window that opens before that (the settings window of a
// first start, a message at start) gets the icon as it opens.
class DeferredWindowIcon : public QObject {
    Q_OBJECT
public:
    // Watches the application's windows until the icon has been given.
    explicit DeferredWindowIcon(QObject *parent = nullptr);
    ~DeferredWindowIcon() override;

    // Every window that has no icon of its own gets the program's, now and from now on. Later
    // calls change nothing.
    void give();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_given = false;
};

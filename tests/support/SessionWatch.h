#pragma once

#include <QObject>
#include <QString>

class MonitorSession;
class TQuelvoVM;

// Keeps what the entries of a session announce for the window, where suites and benchmarks run
// entries without one.
class SessionWatch : public QObject {
    Q_OBJECT
public:
    explicit SessionWatch(MonitorSession &session);

    int flashes = 0;     // flashRequested
    int pollStarts = 0;  // pollStarted: the activity bar would run
    bool powerButtonsEnabled = false;
    QString caption;
    TQuelvoVM *madeActive = nullptr;  // the last entry made active
    int madeActiveCount = 0;
};

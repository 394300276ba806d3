#pragma once

#include "tests/support/NotificationService.h"

#include <QString>
#include <QStringList>

#include <memory>

class DesktopNotifier;

// A notification service for one test case, on the suite's private session bus, recording what
// the program's notifier sends it.
class RecordedNotices {
public:
    // Each call takes the service on a connection of its own name, so one case's service never
    // answers the next one's notices. False when the bus refuses.
    bool start(const QString &busAddress);
    void stop() { m_service.reset(); }
    NotificationService &service() { return *m_service; }

    // The summaries of everything notifier sent so far. A notice of the test's own goes last:
    // one sender keeps its order, so once it has arrived, all before it have, and "nothing
    // else arrived" needs no waiting. Empty, with the test failed, when it never arrives.
    QStringList summariesSoFar(DesktopNotifier &notifier);
    // Whether a recorded notice is one of the test's own.
    static bool isSentinel(const QString &summary);

private:
    std::unique_ptr<NotificationService> m_service;
    int m_connections = 0;
    int m_sentinels = 0;
};

#pragma once

#include "tests/support/XvfbDisplay.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SessionBus.h"

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A desktop with screen readers switched on, for one run of a suite: a private X server, a
// session bus, and on it the accessibility bus as a desktop session starts it
// (at-spi-bus-launcher, whose bus starts the accessibility registry when it is first asked).
// Programs started with environment() find all of it; none of it is the machine's own.
class AccessibilityDesktop {
public:
    AccessibilityDesktop() = default;
    AccessibilityDesktop(const AccessibilityDesktop &) = delete;
    AccessibilityDesktop &operator=(const AccessibilityDesktop &) = delete;
    ~AccessibilityDesktop();

    // False with the reason in `error` when a part is missing or does not start.
    bool start(QString *error);
    // Ends everything it started, the registry included, and says whether all of it ended.
    bool stop();
    QProcessEnvironment environment() const;

private:
    // The process that serves the accessibility registry; 0 while there is none.
    qint64 registryProcess() const;

    XvfbDisplay m_display;
    SessionBus m_bus;
    QTemporaryDir m_runtime;
    ChildProcess m_launcher;
};

#pragma once

#include "tests/support/ChildProcess.h"

#include <QProcessEnvironment>
#include <QString>

// A private X server (Xvfb) on a display number it picks itself, so suites that run side by
// side never share a screen.
class XvfbDisplay {
public:
    // Starts the server and waits until it takes clients; false with a reason otherwise.
    bool start(QString *error);
    void stop() { m_server.stop(); }
    QString name() const { return m_name; }  // ":N"
    // The caller's environment with DISPLAY pointing here.
    QProcessEnvironment environment() const;

private:
    ChildProcess m_server;
    QString m_name;
};

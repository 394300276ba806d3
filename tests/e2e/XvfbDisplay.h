#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// A private X server (Xvfb) on a display number it picks itself, so suites that run side by
// side never share a screen.
class XvfbDisplay {
public:
    XvfbDisplay() = default;
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;
    ~XvfbDisplay();

    // Starts the server and waits until it takes clients; false with a reason otherwise.
    bool start(QString *error);
    void stop();
    QString name() const { return m_name; }  // ":N"
    // The caller's environment with DISPLAY pointing here.
    QProcessEnvironment environment() const;

private:
    QProcess m_process;
    QString m_name;
};

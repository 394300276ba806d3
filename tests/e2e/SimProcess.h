#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>

// The control-panel simulator as a process of its own, as a user would run it, with its
// loopback control endpoint for checking what arrived.
class SimProcess {
public:
    SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;
    ~SimProcess();

    // Starts the simulator on a free port with the servers of a JSON configuration file and
    // waits for its "listening" line; false with a reason otherwise.
    bool start(const QString &program, const QString &configPath, QString *error);
    void stop();
    QByteArray base() const { return m_base; }  // "http://127.0.0.1:PORT/"

    // The whole state (GET /sim/state); empty when it could not be read.
    QJsonObject state();
    // The state of one simulated server, with its "requests", "lastAction" and "lastBody".
    QJsonObject server(const QByteArray &key);

private:
    QProcess m_process;
    QByteArray m_base;
    QNetworkAccessManager m_network;
};

#pragma once

#include "tests/support/ChildProcess.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QString>

// The control-panel simulator in a process of its own, as a user would run it: nothing it does
// runs on the event loop of the program under test, and its CPU time is not ours. What arrived
// is read, and faults are set, through its loopback control endpoint.
class PanelSimProcess {
public:
    struct Options {
        QString config;          // servers (JSON file); none: every key is refused
        bool drift = false;      // the usage figures move a little with every info request
        quint16 port = 0;        // 0: a free one
        bool https = false;      // HTTPS instead of HTTP on `port`
        bool alsoHttps = false;  // HTTP on `port` and HTTPS on a free port
        QString certificate;
        QString privateKey;
    };

    PanelSimProcess();

    // Writes the servers to simulate into a configuration file, for Options::config.
    static bool writeConfig(const QString &path, const QJsonArray &servers);

    // Starts it and waits for its "listening" lines; false with the reason in error().
    bool start(const QString &program, const Options &options);
    void stop();
    QString error() const { return m_error; }

    QByteArray httpBase() const { return m_httpBase; }    // "http://127.0.0.1:PORT/"
    QByteArray httpsBase() const { return m_httpsBase; }  // "https://127.0.0.1:PORT/"
    quint16 httpPort() const;
    quint16 httpsPort() const;

    // The whole state (GET /sim/state); empty when it could not be read.
    QJsonObject state();
    // The state of one simulated server, with its "requests", "lastAction" and "lastBody".
    QJsonObject server(const QByteArray &key);
    // Sets the fault of one simulated server, e.g. {"type": "hang", "count": 1}. False when
    // the simulator did not take it.
    bool setFault(const QByteArray &key, const QByteArray &faultJson);
    // Puts a simulated server (as in the configuration) in place of the one with its key, or
    // adds it. False when the simulator did not take it.
    bool replaceServer(const QJsonObject &server);

private:
    // Asks the control endpoint; the status and the body of its answer, status 0 without one.
    std::pair<int, QByteArray> control(const QByteArray &path, const QByteArray &jsonBody = {});

    ChildProcess m_child;
    QByteArray m_httpBase;
    QByteArray m_httpsBase;
    QString m_error;
    QNetworkAccessManager m_network;
};

#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>
#include <QStringList>

// The control-panel simulator in a process of its own, so that nothing it does runs on the
// event loop of the client under test.
class PanelProcess {
public:
    struct Options {
        QString config;          // servers (JSON file); none: every key is refused
        quint16 port = 0;        // 0: a free one
        bool https = false;      // HTTPS instead of HTTP on `port`
        bool alsoHttps = false;  // HTTP on `port` and HTTPS on a free port
        QString certificate;
        QString privateKey;
    };

    PanelProcess() = default;
    PanelProcess(const PanelProcess &) = delete;
    PanelProcess &operator=(const PanelProcess &) = delete;
    ~PanelProcess();

    // Starts it and waits for its "listening" lines; false with the reason in error().
    bool start(const QString &program, const Options &options);
    void stop();
    QString error() const { return m_error; }

    QByteArray httpBase() const { return m_httpBase; }    // "http://127.0.0.1:PORT/"
    QByteArray httpsBase() const { return m_httpsBase; }  // "https://127.0.0.1:PORT/"
    quint16 httpsPort() const;

    // Sets the fault of one simulated server through the control endpoint, e.g.
    // {"type": "hang", "count": 1}. False when the simulator did not take it.
    bool setFault(const QByteArray &key, const QByteArray &faultJson);

private:
    QProcess m_process;
    QByteArray m_httpBase;
    QByteArray m_httpsBase;
    QString m_error;
    QNetworkAccessManager m_control;
};

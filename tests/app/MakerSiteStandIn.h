#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class SimHttpServer;

// The maker's web site, played by a local HTTPS server whose certificate comes from a test
// certificate authority that the program is told to trust. It answers every request with the
// status line and body the test sets, and points the program's maker-site host at itself.
class MakerSiteStandIn {
public:
    MakerSiteStandIn();
    ~MakerSiteStandIn();

    bool isListening() const { return m_port != 0; }
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }

    int status = 200;
    QByteArray reason = "OK";
    QByteArray body;
    int delayMs = 0;  // how long it takes to answer

    QByteArray lastTarget;  // path and query of the latest request
    bool lastWasTls = false;
    int requests = 0;
    int answers = 0;  // answers written

private:
    std::unique_ptr<SimHttpServer> m_http;
    quint16 m_port = 0;
    QString m_error;
};

#pragma once

#include "tests/support/PanelSimProcess.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// The key and hash of the load benchmarks' server number i.
QByteArray benchKey(int i);
QByteArray benchHash(int i);

// A panel simulator of its own process with that many servers (benchKey(0) to
// benchKey(count - 1)), each with a few addresses and usage figures, as a real panel's are.
class BenchPanel {
public:
    // drift: the figures move with every info request, so every reply differs a little.
    // https: over TLS with a certificate of a test CA made for it (see caFile()).
    bool start(const QString &program, int count, bool drift, bool https = false);
    QByteArray base() const { return m_https ? m_sim.httpsBase() : m_sim.httpBase(); }
    quint16 port() const { return m_https ? m_sim.httpsPort() : m_sim.httpPort(); }
    QString error() const { return m_error.isEmpty() ? m_sim.error() : m_error; }
    // The CA that vouches for the panel's certificate; empty over plain http.
    QString caFile() const { return m_caFile; }

private:
    QTemporaryDir m_folder;
    PanelSimProcess m_sim;
    bool m_https = false;
    QString m_caFile;
    QString m_error;
};

#pragma once

#include "net/PeerCertificate.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <optional>

// The certificates the https panels showed, one per panel address (the address as the servers'
// entries hold it, e.g. "https://panel.example.com:4083/"; servers on one panel share it).
// Each is what the last new connection to that panel showed after it passed the checks: its
// subject, issuer, validity, public-key hash and when it was seen. Connections are kept
// between polls, so it is renewed when a connection is made anew, not at every poll.
//
// The one place to read them from (certificate warnings, the tile's tooltip, the metrics
// endpoint): read with certificate() or addresses(), and follow certificateSeen().
class PanelCertificates : public QObject {
    Q_OBJECT
public:
    explicit PanelCertificates(QObject *parent = nullptr);

    // What the panel at this address showed last; empty before any https connection to it.
    std::optional<PeerCertificate> certificate(const QByteArray &panelAddress) const;
    // Every panel address with a certificate, in no particular order.
    QList<QByteArray> addresses() const;

    // Keeps what a new connection to the panel showed, and tells certificateSeen.
    void record(const QByteArray &panelAddress, const PeerCertificate &certificate);
    // Forgets a panel no server uses any more.
    void forget(const QByteArray &panelAddress);

signals:
    // After every record(): changed is whether anything but the time it was seen differs
    // from what the address had before (or whether it had nothing).
    void certificateSeen(const QByteArray &panelAddress, const PeerCertificate &certificate,
                         bool changed);
    void certificateForgotten(const QByteArray &panelAddress);

private:
    QHash<QByteArray, PeerCertificate> m_certificates;
};

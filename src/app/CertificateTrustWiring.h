#pragma once

#include "net/PeerCertificate.h"

#include <QObject>
#include <QPointer>
#include <memory>

class CurlRequest;
class MonitorSession;
class QWidget;
class TQuelvoVM;
class TrustedKeys;
struct HttpOutcome;

// Trust on first use, by the user's choice alone. Every entry gets the key trusted for it (or
// none) whenever the list or the keys change (TrustedKeys::follow). Asked to trust a server's panel certificate, it
// reads the certificate from a handshake that sends nothing, shows it in the trust box, and
// on Yes keeps its key for that server and polls it again. Nothing is ever trusted otherwise,
// and a key that changes is never trusted again by itself.
class CertificateTrustWiring : public QObject {
    Q_OBJECT
public:
    CertificateTrustWiring(QWidget &window, MonitorSession &session, TrustedKeys &keys);
    ~CertificateTrustWiring() override;

    void trustCertificateOf(TQuelvoVM *entry);

private:
    void certificateRead(const PeerCertificate &certificate);
    void probeDone(const HttpOutcome &outcome);

    QWidget &m_window;
    MonitorSession &m_session;
    TrustedKeys &m_keys;
    std::unique_ptr<CurlRequest> m_probe;
    QPointer<TQuelvoVM> m_probed;
    PeerCertificate m_seen;
};

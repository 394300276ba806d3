/*
 * Reads a panel's certificate on request, asks the user about it and stores its key if they agree.
 * trustCertificateOf starts a probe, certificateRead keeps what the probe saw, and probeDone
 * judges the outcome, asks, saves the key and polls the server. The server and certificate in
 * question are held in members between these signals, so one probe runs at a time.
 */
#include "app/CertificateTrustWiring.h"

#include "ProgramInfo.h"
#include "core/CertificateLook.h"
#include "core/MonitorSession.h"
#include "gui/widgets/Dialogs.h"
#include "net/CurlRequest.h"
#include "storage/settings/TrustedKeys.h"

#include <QWidget>

CertificateTrustWiring::CertificateTrustWiring(QWidget &window, MonitorSession &session,
                                               TrustedKeys &keys)
    : QObject(&window),
      m_window(window),
      m_session(session),
      m_keys(keys)
{
    m_keys.follow(m_session);
}

CertificateTrustWiring::~CertificateTrustWiring() = default;

void CertificateTrustWiring::trustCertificateOf(TQuelvoVM *entry)
{
    // A request made while a probe is running is dropped, as m_probed and m_seen have room for
    // one.
    if (!entry || (m_probe && m_probe->underWay()))
        return;
    m_probed = entry;
    // Cleared so that a probe that sees no certificate ends with a null m_seen, not the one from
    // an earlier server.
    m_seen = PeerCertificate();
    // A request of its own for each look: one that probed is used for nothing else.
    m_probe = std::make_unique<CurlRequest>(QByteArray("the control panel"));
    connect(m_probe.get(), &CurlRequest::certificateSeen, this,
            &CertificateTrustWiring::certificateRead);
    connect(m_probe.get(), &CurlRequest::finished, this, &CertificateTrustWiring::probeDone);
    m_probe->probeCertificate(entry->XApiHost);
}

void CertificateTrustWiring::certificateRead(const PeerCertificate &certificate)
{
    m_seen = certificate;
}

void CertificateTrustWiring::probeDone(const HttpOutcome &outcome)
{
    // The request is not destroyed from inside its own signal.
    m_probe.release()->deleteLater();
    TQuelvoVM *entry = m_probed;
    if (!entry)
        return;  // the server went while its certificate was read
    // A certificate may have been seen although the request failed afterwards; that counts as
    // unread too.
    if (outcome.failed() || m_seen.isNull()) {
        Dialogs::showMessage(&m_window, ApplicationTitle,
                             QStringLiteral("The panel's certificate could not be read: %1")
                                 .arg(QString::fromUtf8(outcome.errorText)));
        return;
    }
    const bool keyChanged = entry->certificateProblem() == CertificateProblem::KeyChanged;
    // A copy, so the key stored below is the one the user was shown.
    const PeerCertificate certificate = m_seen;
    if (!Dialogs::confirm(
            &m_window, QStringLiteral("Trust this certificate"),
            trustQuestion(entry->ServerName, entry->XApiHost, certificate, keyChanged)))
        return;
    if (!m_probed)
        return;  // gone while the box was open
    QString error;
    if (!m_keys.trust(*entry, certificate.spkiSha256, &error)) {
        Dialogs::showMessage(&m_window, ApplicationTitle, error);
        return;
    }
    entry->Poll();
}

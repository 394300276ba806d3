/*
 * Keeps the latest certificate per panel address in a hash and signals when one is recorded or
 * dropped.
 */
#include "core/PanelCertificates.h"

PanelCertificates::PanelCertificates(QObject *parent) : QObject(parent)
{
}

std::optional<PeerCertificate> PanelCertificates::certificate(const QByteArray &panelAddress) const
{
    const auto found = m_certificates.constFind(panelAddress);
    if (found == m_certificates.cend())
        return std::nullopt;
    return *found;
}

QList<QByteArray> PanelCertificates::addresses() const
{
    return m_certificates.keys();
}

void PanelCertificates::record(const QByteArray &panelAddress, const PeerCertificate &certificate)
{
    const auto found = m_certificates.constFind(panelAddress);
    // Compared before the insert, which overwrites the old entry that found points to.
    const bool changed = found == m_certificates.cend() || !found->sameAs(certificate);
    m_certificates.insert(panelAddress, certificate);
    emit certificateSeen(panelAddress, certificate, changed);
}

void PanelCertificates::forget(const QByteArray &panelAddress)
{
    // remove() reports whether an entry existed, so forgetting an unknown address emits nothing.
    if (m_certificates.remove(panelAddress))
        emit certificateForgotten(panelAddress);
}

#include "storage/settings/TrustedKeys.h"

#include "core/QuelvoVM.h"

TrustedKeys::TrustedKeys(const QString &folder, QObject *parent)
    : QObject(parent),
      m_pins(folder)
{
}

std::optional<CertificatePins::Pin> TrustedKeys::pinOf(const TQuelvoVM &entry) const
{
    return m_pins.pinOf(ServerKey::of(entry));
}

bool TrustedKeys::trust(const TQuelvoVM &entry, const QByteArray &spkiSha256, QString *error)
{
    const CertificatePins before = m_pins;
    m_pins.pin(ServerKey::of(entry), spkiSha256, QDateTime::currentDateTimeUtc());
    if (!m_pins.save(error)) {
        m_pins = before;
        return false;
    }
    emit changed();
    return true;
}

bool TrustedKeys::forget(const TQuelvoVM &entry, QString *error)
{
    const CertificatePins before = m_pins;
    if (!m_pins.unpin(ServerKey::of(entry)))
        return true;
    if (!m_pins.save(error)) {
        m_pins = before;
        return false;
    }
    emit changed();
    return true;
}

void TrustedKeys::applyTo(const QList<TQuelvoVM *> &entries) const
{
    for (TQuelvoVM *entry : entries) {
        const std::optional<CertificatePins::Pin> pin = pinOf(*entry);
        entry->setPinnedKey(pin ? pin->pinnedKeyOption() : QByteArray());
    }
}

/*
 * Keeps the pinned server keys in step with their file and with the entries that use them. A
 * change is made in memory, saved, and then announced; if the save fails, the earlier pins are put
 * back and nothing is announced. Sessions being followed answer the announcement by setting the
 * pins of all their entries again.
 */
#include "storage/settings/TrustedKeys.h"

#include "core/MonitorSession.h"
#include "core/QuelvoVM.h"
#include "storage/settings/KeyProtection.h"

#include <sodium.h>

namespace {

QByteArray accountKey(QString *whyNot)
{
    try {
        return KeyProtection::forWriting().derivedKey(KeyProtection::Purpose::PinnedKeyIdentity);
    } catch (const KeyFileError &error) {
        *whyNot = QStringLiteral("Keys trusted by hand cannot be used: %1")
                      .arg(QString::fromStdString(error.what()));
        return {};
    }
}

}  // namespace

// The lambda writes m_problem while m_pins is being built, so m_problem must stay declared before
// m_pins in the class.
TrustedKeys::TrustedKeys(const QString &folder, QObject *parent)
    : QObject(parent),
      m_pins(folder, [this] {
          // Kept by the pins for as long as they are used; this copy is wiped.
          QByteArray key = accountKey(&m_problem);
          // Copies the bytes. With a shared copy, data() below would detach and wipe a fresh
          // buffer, leaving the key in the shared one.
          const QByteArray kept(key.constData(), key.size());
          sodium_memzero(key.data(), size_t(key.size()));
          return kept;
      }())
{
    if (m_problem.isEmpty())
        m_problem = m_pins.readProblem();
}

std::optional<CertificatePins::Pin> TrustedKeys::pinOf(const TQuelvoVM &entry) const
{
    return m_pins.pinOf(ServerKey::of(entry));
}

bool TrustedKeys::trust(const TQuelvoVM &entry, const QByteArray &spkiSha256, QString *error)
{
    if (!m_pins.canPin()) {
        *error = m_problem;
        return false;
    }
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
    // Nothing was pinned, so this succeeds without a save or a signal.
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
        // The empty value clears a pin set earlier, which is how forget reaches the entries.
        entry->setPinnedKey(pin ? pin->pinnedKeyOption() : QByteArray());
    }
}

void TrustedKeys::follow(MonitorSession &session)
{
    const auto apply = [this, &session] {
        const TServerList &list = session.list();
        QList<TQuelvoVM *> entries;
        entries.reserve(list.count());
        for (int i = 0; i < list.count(); ++i)
            entries << list.at(i);
        applyTo(entries);
    };
    connect(&session, &MonitorSession::entriesChanged, this, apply);
    // The session is the context here, so the connection ends with it and apply never runs on a
    // session that is gone.
    connect(this, &TrustedKeys::changed, &session, apply);
    apply();
}

#include "gui/desktop/CertificateNotifications.h"

#include "core/PanelCertificates.h"
#include "core/QuelvoVM.h"
#include "gui/desktop/DesktopNotifier.h"
#include "storage/settings/DesktopPreferences.h"

CertificateNotifications::CertificateNotifications(DesktopNotifier &notifier, QObject *parent)
    : QObject(parent),
      m_notifier(notifier)
{
}

void CertificateNotifications::applyPreferences(const DesktopPreferences &preferences)
{
    m_decider.setWarningDays(preferences.certificateWarningDays());
}

void CertificateNotifications::serverPolled(const QString &key, const TQuelvoVM &entry,
                                            const PanelCertificates &certificates)
{
    // Not only https addresses: a panel may redirect from http to https, and a plain-http one
    // has no certificate and so never tells anything. In UTC: this runs at every reply, and a
    // local time is only needed for the days left, which are counted in local time anyway.
    const auto notice = m_decider.observe(entry.XApiHost, key, entry.ServerName,
                                          certificates.certificate(entry.XApiHost),
                                          entry.certificateProblem(),
                                          QDateTime::currentDateTimeUtc());
    if (!notice)
        return;
    m_notifier.send(*notice);
    emit noticeSent(*notice);
}

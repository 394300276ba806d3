#pragma once

#include "core/CertificateExpiryDecider.h"

#include <QObject>

class DesktopNotifier;
class DesktopPreferences;
class PanelCertificates;
class TQuelvoVM;

// Turns what the panels' certificates say into desktop notifications: after every finished
// request of a server the decider says whether its panel's certificate is worth telling of
// (see CertificateExpiryDecider), and the notifier tells it.
class CertificateNotifications : public QObject {
    Q_OBJECT
public:
    explicit CertificateNotifications(DesktopNotifier &notifier, QObject *parent = nullptr);

    void applyPreferences(const DesktopPreferences &preferences);
    // key: the server's key in the notice, which a click on it brings back.
    void serverPolled(const QString &key, const TQuelvoVM &entry,
                      const PanelCertificates &certificates);

signals:
    void noticeSent(const Notice &notice);  // handed to the notifier

private:
    DesktopNotifier &m_notifier;
    CertificateExpiryDecider m_decider;
};

#pragma once

#include "core/Notice.h"
#include "net/HttpOutcome.h"
#include "net/PeerCertificate.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <optional>

// Decides when a panel's certificate is worth a notification: from a number of days before it
// ends, once a day ("expires in 3 days"); once it has ended, at once and then once a day, as an
// urgent notice. A panel is told of once for all the servers on it (by its address); a renewed
// certificate ends the warnings. No window, no clock of its own: the caller passes the time.
class CertificateExpiryDecider {
public:
    static constexpr qint64 RepeatSeconds = 24 * 60 * 60;

    // days: from how many days before the end it warns; 0 switches those warnings off (an
    // expired certificate is still told).
    void setWarningDays(int days) { m_warningDays = days; }
    int warningDays() const { return m_warningDays; }

    // After every finished request of a server: its panel's address, the certificate last
    // seen there (none before any), and the certificate problem of this request (an expired
    // certificate refuses the connection, so none is seen then). serverKey goes into the
    // notice, so a click on it shows that server.
    std::optional<Notice> observe(const QByteArray &panelAddress, const QString &serverKey,
                                  const QString &serverName,
                                  const std::optional<PeerCertificate> &certificate,
                                  CertificateProblem problem, const QDateTime &now);

private:
    struct Told {
        Notice::Kind kind = Notice::CertificateExpiring;
        QDateTime at;
    };
    QHash<QByteArray, Told> m_told;
    int m_warningDays = 14;
};

/*
 * Turns the outcome of a request into at most one notice about the panel's certificate. observe()
 * sorts the moment into expired, ending or neither, then checks in m_told what was last said about
 * that panel, and only then words the notice. Servers on one panel share its entry there, so the
 * notice names the server whose request came first.
 */
#include "core/CertificateExpiryDecider.h"

#include "core/CertificateLook.h"

namespace {

QString localMinute(const QDateTime &moment)
{
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString inDays(qint64 days)
{
    if (days <= 0)
        return QStringLiteral("today");
    if (days == 1)
        return QStringLiteral("tomorrow");
    return QStringLiteral("in %1 days").arg(days);
}

}  // namespace

std::optional<Notice>
CertificateExpiryDecider::observe(const QByteArray &panelAddress, const QString &serverKey,
                                  const QString &serverName,
                                  const std::optional<PeerCertificate> &certificate,
                                  CertificateProblem problem, const QDateTime &now)
{
    const bool refusedAsExpired = problem == CertificateProblem::Expired;
    const bool endedWhileKept = certificate && now > certificate->notAfter;
    const bool expired = refusedAsExpired || endedWhileKept;
    // Counted in seconds and widened before multiplying: with 14 days the limit is 1,209,600 s, so
    // a certificate with 13 days and 23 hours left is ending. Expired takes precedence, so the two
    // are never both true.
    const bool ending = !expired && certificate && m_warningDays > 0
                        && now.secsTo(certificate->notAfter) <= qint64(m_warningDays) * 86400;
    if (!expired && !ending) {
        // Only a certificate known to be good ends the warnings; a failure of another kind
        // says nothing about it.
        if (problem == CertificateProblem::None && certificate)
            m_told.remove(panelAddress);
        return std::nullopt;
    }
    const Notice::Kind kind = expired ? Notice::CertificateExpired : Notice::CertificateExpiring;
    // Told as expiring at 10:00, a panel stays quiet at 09:59 the next day (86,340 s later) but is
    // told again at 10:00.
    const auto told = m_told.constFind(panelAddress);
    // Once a day, but the step from "expires soon" to "has expired" is told at once.
    if (told != m_told.cend() && told->kind == kind && told->at.secsTo(now) < RepeatSeconds)
        return std::nullopt;
    m_told.insert(panelAddress, Told{kind, now});

    Notice notice;
    notice.kind = kind;
    notice.serverKey = serverKey;
    const QString panel = QString::fromUtf8(panelAddress);
    if (expired) {
        notice.summary = QStringLiteral("%1: the panel's certificate has expired").arg(serverName);
        // The date is given only when the certificate at hand has itself run out. After a refusal
        // it may be missing, or be an earlier one whose end still lies ahead.
        notice.body =
            (certificate && endedWhileKept
                 ? QStringLiteral("The certificate of %1 expired on %2.")
                       .arg(panel, localMinute(certificate->notAfter))
                 : QStringLiteral("The certificate of %1 has expired.").arg(panel))
            + QStringLiteral(" The server cannot be watched or controlled securely until the "
                             "panel's host renews it.");
    } else {
        // Without expiry only `ending` leads here, and that requires a certificate, so the
        // dereference holds.
        const qint64 days = certificateDaysLeft(*certificate, now);
        notice.summary =
            QStringLiteral("%1: the panel's certificate expires %2").arg(serverName, inDays(days));
        notice.body = QStringLiteral("The certificate of %1 is valid until %2. Once it has "
                                     "expired the server can no longer be reached.")
                          .arg(panel, localMinute(certificate->notAfter));
    }
    return notice;
}

/*
 * Words a certificate's dates, remaining days and fingerprint for the user. Moments pass through
 * localMinute() or are turned into local dates first, so the texts and the day count follow the
 * same clock. trustQuestion() builds its text as a list of lines and joins them at the end.
 */
#include "core/CertificateLook.h"

#include <QStringList>

namespace {

QString localMinute(const QDateTime &moment)
{
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// 32 hex pairs on two lines of 16, easier to compare by eye than one long line.
QString fingerprintLines(const PeerCertificate &certificate)
{
    const QString text = certificate.fingerprintText();
    // Sixteen pairs of two digits with 15 separators between them make 47 characters. The
    // separator at position 47 gives way to the line break, so the second line starts at 48.
    constexpr int HalfLength = 16 * 3 - 1;
    if (text.size() <= HalfLength)
        return text;
    return text.left(HalfLength) + QLatin1Char('\n') + text.mid(HalfLength + 1);
}

}  // namespace

qint64 certificateDaysLeft(const PeerCertificate &certificate, const QDateTime &now)
{
    // Both moments become local before their dates are taken, as the date in UTC can be another.
    // From 23:00 until 01:00 the next day counts as 1, though only two hours remain.
    return now.toLocalTime().date().daysTo(certificate.notAfter.toLocalTime().date());
}

QString certificateValidityLine(const PeerCertificate &certificate, const QDateTime &now)
{
    // At the very second of notAfter the certificate still counts as valid, as it does in
    // CertificateExpiryDecider::observe().
    if (now > certificate.notAfter)
        return QStringLiteral("Certificate expired on %1").arg(localMinute(certificate.notAfter));
    return QStringLiteral("Certificate valid until %1").arg(localMinute(certificate.notAfter));
}

QString trustQuestion(const QString &serverName, const QByteArray &panelAddress,
                      const PeerCertificate &certificate, bool keyChanged)
{
    const QString why =
        keyChanged
            ? QStringLiteral("The panel's certificate changed since you trusted it: its public "
                             "key is not the one you trusted. Trust the new one only if your "
                             "host tells you the key changed and shows you this fingerprint.")
            : QStringLiteral("No authority this computer knows vouches for the panel's "
                             "certificate. Trust it only if your host shows you this "
                             "fingerprint for it.");
    // The lines are filled separately, so a "%1" inside a subject or issuer is not taken for a
    // placeholder of a later line.
    QStringList lines{
        QStringLiteral("Trust this certificate for %1?").arg(serverName),
        QString(),
        QStringLiteral("Panel: %1").arg(QString::fromUtf8(panelAddress)),
        why,
        QString(),
        QStringLiteral("Subject: %1").arg(certificate.subject),
        QStringLiteral("Issuer: %1").arg(certificate.issuer),
        QStringLiteral("Valid from %1 until %2")
            .arg(localMinute(certificate.notBefore), localMinute(certificate.notAfter)),
        QStringLiteral("SHA-256 fingerprint of its public key:"),
        fingerprintLines(certificate),
        QString(),
        QStringLiteral("Yes trusts this key for this server alone. Its host name and dates are "
                       "still checked, and if the key ever changes the server fails until you "
                       "trust it again."),
    };
    return lines.join(QLatin1Char('\n'));
}

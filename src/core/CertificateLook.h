#pragma once

#include "net/PeerCertificate.h"

#include <QDateTime>
#include <QString>

// How a panel's certificate is worded wherever it is shown: the tile's tooltip, the trust box,
// the expiry notifications. Plain functions, so the wording is tested without a window.

// "Certificate valid until 2027-01-06 14:24", or "Certificate expired on …" once it has (a
// kept connection outlives the check made when it was opened). Local time.
QString certificateValidityLine(const PeerCertificate &certificate, const QDateTime &now);

// Days from today until the day the certificate ends, by the calendar, as people count them:
// 0 on its last day, 1 the day before, negative once that day is past. Local time.
qint64 certificateDaysLeft(const PeerCertificate &certificate, const QDateTime &now);

// The trust box's question: which server and panel, the certificate's subject, issuer and
// validity, and its public key's SHA-256 fingerprint to compare with what the host shows.
QString trustQuestion(const QString &serverName, const QByteArray &panelAddress,
                      const PeerCertificate &certificate, bool keyChanged);

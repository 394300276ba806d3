#pragma once

#include <QByteArray>
#include <QMetaType>

// How one HTTP transfer ended. A transport failure (no connection, certificate refused, limit
// exceeded, redirect refused, ...) has a non-zero curlCode and a sentence for the user in
// errorText; otherwise the server answered and httpStatus, reasonPhrase and body hold its
// answer. A refused redirect keeps the status of the redirect in httpStatus.
// Why a panel's certificate was refused, as far as trusting it could change anything.
enum class CertificateProblem {
    None,
    Expired,     // past its end date
    Untrusted,   // self-signed or of an authority the system does not know
    KeyChanged,  // a pinned server showed another key
    OtherCheck,  // any other failed check (host name, revoked, not yet valid, ...)
};

struct HttpOutcome {
    int curlCode = 0;         // CURLcode; 0 when the server's answer arrived in full
    qint32 httpStatus = 0;    // status of the last response received; 0 when none came
    QByteArray reasonPhrase;  // from the last status line, without the line end
    QByteArray body;          // the reply body as received
    QByteArray errorText;     // only set when failed()
    CertificateProblem certificateProblem = CertificateProblem::None;

    bool failed() const { return curlCode != 0; }
    // The text that goes with httpStatus: the failure sentence, else the reason phrase.
    QByteArray message() const { return failed() ? errorText : reasonPhrase; }
};

Q_DECLARE_METATYPE(HttpOutcome)

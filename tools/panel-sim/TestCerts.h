#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Fresh TLS material for tests, made by make-test-certs.sh with the openssl tool into a
// folder the caller owns (normally a QTemporaryDir). All server certificates but `untrusted`
// are signed by `caCert`; give that CA to the client under test.
struct TestCerts {
    bool ok = false;
    QString error;  // why making them failed
    QString caCert;
    QString serverCert;  // 127.0.0.1 and localhost
    QString serverKey;
    QString wrongHostCert;  // wrong.example only
    QString wrongHostKey;
    QString expiredCert;  // 127.0.0.1 and localhost, expired in 2020
    QString expiredKey;
    QString untrustedCert;  // 127.0.0.1 and localhost, self-signed
    QString untrustedKey;
    QString otherUntrustedCert;  // the same, self-signed with another key
    QString otherUntrustedKey;
    QString soonCert;  // 127.0.0.1 and localhost, signed by the CA, expires in 3 days
    QString soonKey;
};

TestCerts makeTestCerts(const QString &dir);

// What the openssl tool says of a certificate file, as a reading independent of the program:
// the SHA-256 of its public key (SubjectPublicKeyInfo, 32 bytes; empty on failure), and its
// end date.
QByteArray publicKeyHashOf(const QString &pem);
QDateTime notAfterOf(const QString &pem);

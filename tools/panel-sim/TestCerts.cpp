/*
 * Makes test certificates by running a shell script, and reads certificates back through openssl
 * commands. Every call blocks until its process ends or a time limit passes. makeTestCerts reports
 * through `ok` and `error`, while the two readers share one helper that returns empty output on
 * failure.
 */
#include "tools/panel-sim/TestCerts.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

TestCerts makeTestCerts(const QString &dir)
{
    TestCerts certs;
    QProcess process;
    // Merged, so that the error text below also holds what the script wrote to stderr.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("sh"), {QStringLiteral(QUELVO_PANELSIM_CERT_SCRIPT), dir});
    if (!process.waitForStarted(10000)) {
        certs.error = QStringLiteral("cannot start sh: %1").arg(process.errorString());
        return certs;
    }
    // Covers running longer than two minutes, a crash and a non-zero exit code. A script still
    // running is killed when `process` is destroyed on return.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        certs.error = QStringLiteral("make-test-certs.sh failed: %1")
                          .arg(QString::fromLocal8Bit(process.readAll()));
        return certs;
    }
    const QDir folder(dir);
    const auto path = [&folder](const char *name) {
        return folder.absoluteFilePath(QString::fromLatin1(name));
    };
    // The paths are filled in before the files are checked, so they can be set even when `ok`
    // stays false.
    certs.caCert = path("ca.pem");
    certs.serverCert = path("server.pem");
    certs.serverKey = path("server.key");
    certs.wrongHostCert = path("wronghost.pem");
    certs.wrongHostKey = path("wronghost.key");
    certs.expiredCert = path("expired.pem");
    certs.expiredKey = path("expired.key");
    certs.untrustedCert = path("untrusted.pem");
    certs.untrustedKey = path("untrusted.key");
    certs.otherUntrustedCert = path("untrusted2.pem");
    certs.otherUntrustedKey = path("untrusted2.key");
    certs.soonCert = path("soon.pem");
    certs.soonKey = path("soon.key");
    // A zero exit code is not enough: `ok` needs each of these files to exist.
    for (const QString &file :
         {certs.caCert, certs.serverCert, certs.serverKey, certs.wrongHostCert, certs.wrongHostKey,
          certs.expiredCert, certs.expiredKey, certs.untrustedCert, certs.untrustedKey,
          certs.otherUntrustedCert, certs.otherUntrustedKey, certs.soonCert, certs.soonKey}) {
        if (!QFileInfo(file).isFile()) {
            certs.error = QStringLiteral("make-test-certs.sh made no %1").arg(file);
            return certs;
        }
    }
    certs.ok = true;
    return certs;
}

namespace {

QByteArray opensslOutput(const QString &script)
{
    QProcess shell;
    shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
    if (!shell.waitForFinished(30000) || shell.exitCode() != 0)
        return {};
    return shell.readAllStandardOutput();
}

}  // namespace

QByteArray publicKeyHashOf(const QString &pem)
{
    // The key is converted from PEM to DER before hashing, as hashing the PEM text would give
    // another value. -binary yields 32 raw bytes rather than hex digits.
    return opensslOutput(QStringLiteral("openssl x509 -in '%1' -pubkey -noout | openssl pkey "
                                        "-pubin -outform DER | openssl dgst -sha256 -binary")
                             .arg(pem));
}

QDateTime notAfterOf(const QString &pem)
{
    // "notAfter=2027-01-06 14:24:29Z"
    const QByteArray line =
        opensslOutput(
            QStringLiteral("openssl x509 -in '%1' -noout -enddate -dateopt iso_8601").arg(pem))
            .trimmed();
    // With empty output indexOf gives -1, so mid starts at 0 and the parse returns an invalid
    // date.
    return QDateTime::fromString(QString::fromLatin1(line.mid(line.indexOf('=') + 1)),
                                 QStringLiteral("yyyy-MM-dd HH:mm:ssZ"));
}

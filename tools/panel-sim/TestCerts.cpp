#include "tools/panel-sim/TestCerts.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

TestCerts makeTestCerts(const QString &dir)
{
    TestCerts certs;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("sh"), {QStringLiteral(QUELVO_PANELSIM_CERT_SCRIPT), dir});
    if (!process.waitForStarted(10000)) {
        certs.error = QStringLiteral("cannot start sh: %1").arg(process.errorString());
        return certs;
    }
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

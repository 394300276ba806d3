/*
 * Builds a list of made-up servers, writes it as the simulator's configuration and starts the
 * simulator on it. Keys and hashes come from the index alone, so a benchmark can name any server
 * without asking the panel.
 */
#include "bench/common/BenchPanel.h"

#include "tools/panel-sim/TestCerts.h"

#include <QJsonArray>
#include <QJsonObject>

QByteArray benchKey(int i)
{
    return "bench-key-" + QByteArray::number(i);
}

QByteArray benchHash(int i)
{
    return "bench-hash-" + QByteArray::number(i) + "-0123456789abcdef";
}

bool BenchPanel::start(const QString &program, int count, bool drift, bool https)
{
    // Byte counts such as 1099511627776 exceed a 32-bit int; a double holds them exactly.
    const auto usage = [](double total, double used) {
        return QJsonObject{{QStringLiteral("total"), total}, {QStringLiteral("used"), used}};
    };
    QJsonArray servers;
    for (int i = 0; i < count; ++i) {
        servers.append(QJsonObject{
            {QStringLiteral("key"), QString::fromLatin1(benchKey(i))},
            {QStringLiteral("hash"), QString::fromLatin1(benchHash(i))},
            {QStringLiteral("hostname"), QStringLiteral("vm%1.example.net").arg(i)},
            {QStringLiteral("ipaddress"), QStringLiteral("192.0.2.10")},
            {QStringLiteral("ipaddr"),
             QJsonArray{QStringLiteral("192.0.2.10"), QStringLiteral("192.0.2.11")}},
            {QStringLiteral("hdd"), usage(53687091200.0, 18253611008.0)},
            {QStringLiteral("mem"), usage(2147483648.0, 1073741824.0)},
            {QStringLiteral("bw"), usage(1099511627776.0, 10995116277.0)},
        });
    }
    PanelSimProcess::Options options;
    options.config = m_folder.filePath(QStringLiteral("servers.json"));
    options.drift = drift;
    m_https = https;
    // The certificates must exist before the simulator starts, since their paths go into its
    // options. If making them fails, nothing is started and error() returns this message.
    if (https) {
        const TestCerts certs = makeTestCerts(m_folder.filePath(QStringLiteral("tls")));
        if (!certs.ok) {
            m_error = certs.error;
            return false;
        }
        options.https = true;
        options.certificate = certs.serverCert;
        options.privateKey = certs.serverKey;
        m_caFile = certs.caCert;
    }
    // The order matters: the simulator starts only once its configuration has been written into a
    // valid folder.
    return m_folder.isValid() && PanelSimProcess::writeConfig(options.config, servers)
           && m_sim.start(program, options);
}

#include "metrics/MetricsAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

// The address in its usual written form, and whether it is this machine's loopback.
bool readAddress(const QByteArray &text, bool v6, QByteArray *normal, bool *loopback)
{
    char written[INET6_ADDRSTRLEN] = {};
    if (v6) {
        in6_addr address{};
        if (inet_pton(AF_INET6, text.constData(), &address) != 1)
            return false;
        *loopback = IN6_IS_ADDR_LOOPBACK(&address);
        inet_ntop(AF_INET6, &address, written, sizeof written);
    } else {
        in_addr address{};
        if (inet_pton(AF_INET, text.constData(), &address) != 1)
            return false;
        *loopback = (ntohl(address.s_addr) >> 24) == 127;
        inet_ntop(AF_INET, &address, written, sizeof written);
    }
    *normal = QByteArray(written);
    return true;
}

}  // namespace

bool MetricsAddress::parse(const QString &text, MetricsAddress *result, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("The metrics address \"%1\" %2; give ADDRESS:PORT, "
                                    "e.g. 127.0.0.1:9787 or [::1]:9787.")
                         .arg(text, why);
        return false;
    };
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return fail(QStringLiteral("has no port"));
    QString host = text.left(colon);
    const QString portText = text.mid(colon + 1);
    const bool bracketed = host.startsWith(u'[') && host.endsWith(u']');
    if (bracketed)
        host = host.mid(1, host.size() - 2);
    bool portRead = false;
    const uint port = portText.toUInt(&portRead);
    if (!portRead || port > 65535 || !portText.front().isDigit())
        return fail(QStringLiteral("has no port from 0 to 65535"));
    if (!bracketed && host.contains(u':'))
        return fail(QStringLiteral("needs brackets around an IPv6 address"));
    MetricsAddress read;
    if (!readAddress(host.toLatin1(), bracketed, &read.address, &read.isLoopback))
        return fail(QStringLiteral("is no IP address"));
    read.port = quint16(port);
    *result = read;
    return true;
}

#include "metrics/EndpointSettings.h"

#include "ProgramInfo.h"
#include "metrics/MetricsAddress.h"
#include "metrics/TokenFile.h"

bool endpointOptionsFrom(const QString &address, const QString &tokenFile,
                         MetricsEndpointOptions *options, QString *error)
{
    MetricsAddress where;
    if (!MetricsAddress::parse(address, &where, error))
        return false;
    MetricsEndpointOptions read;
    read.address = where.address;
    read.port = where.port;
    read.version = ProgramVersion.toUtf8();
    if (tokenFile.isEmpty()) {
        if (!where.isLoopback) {
            if (error)
                *error = QStringLiteral("Serving metrics on %1, which is not this machine's "
                                        "loopback address, needs a token file "
                                        "(--metrics-token-file FILE) that Prometheus sends as "
                                        "its bearer token.")
                             .arg(address);
            return false;
        }
    } else if (!TokenFile::read(tokenFile, &read.token, error)) {
        return false;
    }
    *options = read;
    return true;
}

#pragma once

#include "metrics/MetricsEndpoint.h"

#include <QString>

// What the user gave (an address, perhaps a token file) as the endpoint's options, with the
// rule that keeps the page from being open to the network: any address but loopback needs a
// token file. False with the reason for the user in *error.
bool endpointOptionsFrom(const QString &address, const QString &tokenFile,
                         MetricsEndpointOptions *options, QString *error);

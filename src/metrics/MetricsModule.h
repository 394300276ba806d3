#pragma once

#include "metrics/MetricsEndpoint.h"

#include <QString>

#include <memory>

class MetricsSource;

// The metrics endpoint lives in a library of its own (civetweb, libsodium), loaded only when
// metrics are to be served, so a program that does not serve them never loads it. It is looked
// for where the package installs it, beside the headless program, or, for a program run from
// its build folder, in that build folder.
class MetricsModule {
public:
    // Loads the library (once) and starts an endpoint; null with the reason in *error.
    static std::unique_ptr<MetricsEndpoint> start(const MetricsEndpointOptions &options,
                                                  const MetricsSource &source, QString *error);
    // The file it would load, for messages and tests; empty when none is there.
    static QString libraryPath();
};

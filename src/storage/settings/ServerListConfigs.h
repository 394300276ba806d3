#pragma once

#include "storage/settings/SettingsFile.h"

class TServerList;

// The entries of the list as the settings file stores them, first to last.
QList<ServerConfig> serverConfigsOf(const TServerList &list);

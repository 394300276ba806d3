/*
 * Sets up a simulated panel with one server, and a data folder whose files name that server and
 * switch on monitoring at launch. The simulator must listen first, because its address goes into
 * the servers file.
 */
#include "tests/support/WatchedServer.h"

#include "storage/settings/DesktopPreferences.h"
#include "tests/support/ServersFileText.h"

#include <QDir>
#include <QFile>

bool WatchedServer::setUp(const QString &dataFolder)
{
    if (!m_sim.listenHttp()) {
        m_error = QStringLiteral("the panel simulator cannot listen on loopback");
        return false;
    }
    SimServer server;
    server.key = Key;
    server.hash = "web-hash";
    m_sim.addServer(server);

    QFile servers(QDir(dataFolder).filePath(QStringLiteral("Servers.xml")));
    const QByteArray text =
        serversFileText({serverLines("web", m_sim.httpBase(), Key, server.hash, true, 1)});
    // The folder is made before the file is opened, since open() creates no missing folders.
    if (!QDir().mkpath(dataFolder) || !servers.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || servers.write(text) != text.size()) {
        m_error = QStringLiteral("cannot write %1").arg(servers.fileName());
        return false;
    }
    servers.close();
    DesktopPreferences preferences(dataFolder);
    preferences.setStartMonitoringAtLaunch(true);
    return preferences.save(&m_error);
}

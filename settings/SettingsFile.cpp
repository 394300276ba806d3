/*
 * Saves the server list as an XML document of "VM" entries and reads such a document back into the
 * same structures. A save first checks every name and host, then obtains key protection if there
 * is a secret to protect, and only then builds and writes the document. A read goes through the
 * entries in file order and turns protected values back into plain bytes, collecting the names of
 * servers whose values stay locked. Those names can then be turned into one message for the user.
 */
#include "SettingsFile.h"

#include "AnsiText.h"
#include "KeyProtection.h"
#include "SettingsValueCheck.h"

#include "LibraryXML.h"

#include <limits>
#include <optional>

namespace {

// The save and the read share these names, so a changed spelling would leave the items of existing
// files unread. The item order in SettingsValueCheck.cpp repeats them and has to change with them.
const QString ServerNameItem = QStringLiteral("ServerName");
const QString HostItem = QStringLiteral("Host");
const QString KeyItem = QStringLiteral("Key");
const QString HashItem = QStringLiteral("Hash");
const QString EnableMonitorItem = QStringLiteral("EnableMonitor");
const QString MonitorIntervalItem = QStringLiteral("MonitorInterval");

// Throws at the first unusable value, so one bad entry stops the save of the whole list. A problem
// with the name is reported ahead of one with the host, and servers are counted from 1: index 2 is
// "server number 3".
void checkStorable(const QString &path, const QList<ServerConfig> &servers)
{
    for (qsizetype i = 0; i < servers.size(); ++i) {
        const ServerConfig &server = servers.at(i);
        QString problem = settingsValueProblem(SettingsField::ServerName, server.name);
        if (problem.isEmpty())
            problem = settingsValueProblem(SettingsField::Host, ansiToWide(server.host));
        if (!problem.isEmpty())
            throw SettingsValueError(
                QStringLiteral("\"%1\" was not written. %2 (server number %3 of the list)")
                    .arg(path, problem).arg(i + 1).toStdString());
    }
}

// One non-empty key or hash is enough. For a list without any, the save never asks for a key file.
bool hasSecrets(const QList<ServerConfig> &servers)
{
    for (const ServerConfig &server : servers) {
        if (!server.key.isEmpty() || !server.hash.isEmpty())
            return true;
    }
    return false;
}

// Turns protected values back into plain ones; this user's key is looked up once, and only
// when the file holds a protected value.
class ValueRevealer {
public:
    // An empty optional means the value is protected but could not be unlocked, which differs from
    // an empty value. Text that is not protected is accepted as it stands and only converted to
    // bytes.
    std::optional<QByteArray> reveal(const QString &value)
    {
        if (!KeyProtection::isProtected(value))
            return wideToAnsi(value);
        // The flag is kept apart from m_protection so that a lookup that found no key is
        // remembered too, and is not repeated for each further value.
        if (!m_looked) {
            m_protection = KeyProtection::forReading();
            m_looked = true;
        }
        if (!m_protection)
            return std::nullopt;
        return m_protection->unprotect(value);
    }

private:
    bool m_looked = false;
    std::optional<KeyProtection> m_protection;
};

}  // namespace

void SaveServersFile(const QString &path, const QList<ServerConfig> &servers)
{
    checkStorable(path, servers);
    std::optional<KeyProtection> protection;
    if (hasSecrets(servers))
        protection.emplace(KeyProtection::forWriting());

    TLibXML xml;
    xml.WNew();
    xml.WAddComment(
        QStringLiteral("Api hash/key are setup in your QuelvoVM control panel/Api settings"));
    xml.WOpenNode(QStringLiteral("VMs"), QString());
    for (const ServerConfig &server : servers) {
        xml.WOpenSubNode(QStringLiteral("VM"), QString());
        // The items are written in the order that itemOrder() in SettingsValueCheck.cpp lists. Its
        // check for texts that could hide a later item depends on that, so a reordering has to be
        // made in both places.
        xml.WAddChild(ServerNameItem, server.name, QStringLiteral("just a name"), false);
        xml.WAddChild(HostItem, ansiToWide(server.host),
                      QStringLiteral("IP/URL of the VM control panel. specify http/https"),
                      false);
        xml.WAddChild(KeyItem, protection ? protection->protect(server.key) : QString(),
                      QStringLiteral("Api Key, obtain it in the control panel api settings"),
                      false);
        xml.WAddChild(HashItem, protection ? protection->protect(server.hash) : QString(),
                      QStringLiteral("Api Hash, obtain it in the control panel api settings"),
                      false);
        xml.WAddChildBool(EnableMonitorItem, server.monitored,
                          QStringLiteral("0/1 enable monitoring"), false);
        xml.WAddChild(MonitorIntervalItem, QString::number(server.interval),
                      QStringLiteral("Interval in seconds between checks"), false);
        xml.WCloseSubNode(QStringLiteral("VM"));
    }
    xml.WCloseNode(QStringLiteral("VMs"));
    xml.WSave(path, QStringConverter::Utf8);
}

SettingsReadResult ReadServersFile(const QString &path)
{
    SettingsReadResult result;
    TLibXML xml;
    xml.LoadFromFile(path);
    // Strict matching is off and letter case is ignored, so entries are found under "vm" as well.
    xml.SetMainNode(QStringLiteral("VM"), xmNormal_, false, true);

    ValueRevealer revealer;
    // Nodes is unsigned while LoadNode takes a signed number; the limit of 2147483647 keeps the
    // cast below from turning negative.
    const quint32 last = qMin<quint32>(xml.Nodes, std::numeric_limits<qint32>::max());
    for (quint32 number = 1; number <= last; ++number) {
        xml.LoadNode(qint32(number));
        ServerConfig server;
        server.name = xml.GetItem(ServerNameItem);
        if (server.name.isEmpty()) {
            // The node is closed here as well, because the skip bypasses the close at the end of
            // the loop.
            xml.CloseNode();
            continue;
        }
        server.host = wideToAnsi(xml.GetItem(HostItem));
        const std::optional<QByteArray> key = revealer.reveal(xml.GetItem(KeyItem));
        const std::optional<QByteArray> hash = revealer.reveal(xml.GetItem(HashItem));
        // Key and hash are taken only as a pair: if one stays locked, the other is dropped too and
        // the name is noted once. The server still joins the list with its host and monitoring
        // settings.
        if (key && hash) {
            server.key = *key;
            server.hash = *hash;
        } else {
            result.undecryptable << server.name;
        }
        server.monitored = xml.GetItemBool(EnableMonitorItem);
        const qint32 interval = xml.GetItemInt(MonitorIntervalItem);
        // Without the test, -5 would wrap to 4294967291 seconds in the unsigned field.
        server.interval = interval < 0 ? 0 : quint32(interval);
        result.servers.append(server);
        xml.CloseNode();
    }
    return result;
}

QString undecryptableMessage(const QStringList &serverNames)
{
    if (serverNames.isEmpty())
        return {};
    if (serverNames.size() == 1)
        return QStringLiteral("The API key and hash of the server \"%1\" could not be unlocked "
                              "on this user account and were left empty. Enter them again in "
                              "the settings window.")
            .arg(serverNames.first());
    // A long list would not fit on the screen.
    constexpr qsizetype MostNamesShown = 10;
    // With 12 names, the first 10 are joined and " and 2 more" follows; with 10 or fewer, mid()
    // returns them all and nothing is added.
    QString names = serverNames.mid(0, MostNamesShown).join(QStringLiteral(", "));
    if (serverNames.size() > MostNamesShown)
        names += QStringLiteral(" and %1 more").arg(serverNames.size() - MostNamesShown);
    return QStringLiteral("The API key and hash of these servers could not be unlocked on this "
                          "user account and were left empty: %1. Enter them again in the "
                          "settings window.")
        .arg(names);
}

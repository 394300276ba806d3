/*
 * Converts between the server list and its XML file. Saving checks every value first, then gets
 * the user's key if a plain secret needs it, and only then builds and writes the document, so a
 * refused value or a key failure leaves the old file alone. Reading goes entry by entry and sorts
 * each key and hash into opened, kept locked or damaged. Locked text travels in the server's
 * record and goes out unchanged with the next save. The names collected on the way become the
 * message for the user.
 */
#include "storage/settings/SettingsFile.h"

#include "storage/settings/KeyProtection.h"
#include "storage/settings/SettingsValueCheck.h"
#include "util/AnsiText.h"

#include "xml/LibraryXML.h"

#include <limits>
#include <optional>

namespace {

QString elementOf(SettingsField field)
{
    return settingsItem(field).element;
}

// Throws for the first problem of the first server that has one. The plain key and hash are not
// looked at, since only their protected form is written.
void checkStorable(const QString &path, const QList<ServerConfig> &servers)
{
    for (qsizetype i = 0; i < servers.size(); ++i) {
        const ServerConfig &server = servers.at(i);
        QString problem = settingsValueProblem(SettingsField::ServerName, server.name);
        // Each further check runs only while no problem has been found, so a later one can't
        // overwrite the message of an earlier one.
        if (problem.isEmpty())
            problem = settingsValueProblem(SettingsField::Host, ansiToWide(server.host));
        // Kept locked text is written back exactly as it was read.
        if (problem.isEmpty())
            problem = storedTextProblem(SettingsField::Key, server.lockedKey);
        if (problem.isEmpty())
            problem = storedTextProblem(SettingsField::Hash, server.lockedHash);
        if (problem.isEmpty())
            problem = monitorIntervalProblem(server.interval);
        if (!problem.isEmpty())
            throw SettingsValueError(
                QStringLiteral("\"%1\" was not written. %2 (server number %3 of the list)")
                    .arg(path, problem)
                    .arg(i + 1)
                    .toStdString());
    }
}

// Locked text does not count as a secret here: it is written back as it stands, so a list with
// nothing but locked values is saved without asking for the user's key.
bool hasSecrets(const QList<ServerConfig> &servers)
{
    for (const ServerConfig &server : servers) {
        if (!server.key.isEmpty() || !server.hash.isEmpty())
            return true;
    }
    return false;
}

// What the file holds for a key or hash: its protected form, or the locked text kept for it.
QString storedForm(const QByteArray &plain, const QString &locked,
                   const std::optional<KeyProtection> &protection)
{
    // A plain value wins over locked text, so a newly entered key replaces the one that could not
    // be opened. Past this line protection is set, because SaveServersFile fills it as soon as one
    // server has a plain key or hash; a new caller must do the same.
    if (plain.isEmpty())
        return locked;
    return protection->protect(plain);
}

// The text of one item of a server as the file holds it.
QString storedText(const ServerConfig &server, SettingsField field,
                   const std::optional<KeyProtection> &protection)
{
    switch (field) {
    case SettingsField::ServerName:
        return server.name;
    case SettingsField::Host:
        return ansiToWide(server.host);
    case SettingsField::Key:
        return storedForm(server.key, server.lockedKey, protection);
    case SettingsField::Hash:
        return storedForm(server.hash, server.lockedHash, protection);
    case SettingsField::EnableMonitor:
        break;  // written as a switch
    case SettingsField::MonitorInterval:
        return QString::number(server.interval);
    }
    // Reached for the monitoring switch alone, which SaveServersFile writes with WAddChildBool
    // without coming here.
    return {};
}

// Turns protected values back into plain ones; this user's key is looked up once, and only
// when the file holds a protected value.
class ValueRevealer {
public:
    // Gives no value when a protected text can't be opened, which is not the same as an empty
    // value. Text that is not protected is taken as the plain value, so a key written into the
    // file by hand works, and the next save protects it.
    std::optional<QByteArray> reveal(const QString &value)
    {
        if (!KeyProtection::isProtected(value))
            return wideToAnsi(value);
        // A flag of its own is needed because a failed lookup leaves m_protection empty too;
        // testing that alone would repeat the lookup for every protected value.
        if (!m_looked) {
            m_protection = KeyProtection::forReading(&m_problem);
            m_looked = true;
        }
        if (!m_protection)
            return std::nullopt;
        return m_protection->unprotect(value);
    }

    // Why values could not be unlocked, once reveal has refused one.
    QString problem() const
    {
        // No protection after a refusal means the key itself was not to be had, and the lookup has
        // left its reason. Otherwise the key was there and the value did not open with it.
        if (!m_protection)
            return m_problem;
        return QStringLiteral("The key in this user's key file \"%1\" does not open the stored "
                              "values: they were protected with another key (for example on "
                              "another user account), or they are damaged.")
            .arg(KeyProtection::keyFilePath());
    }

private:
    bool m_looked = false;
    std::optional<KeyProtection> m_protection;
    QString m_problem;
};

}  // namespace

void SaveServersFile(const QString &path, const QList<ServerConfig> &servers)
{
    // Must come before forWriting, which may create the key file: a list that is refused leaves
    // nothing behind.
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
        // The table's order becomes the order in the file, and the check for forbidden opening
        // tags relies on it to know which items come later.
        for (const SettingsItem &item : settingsItems()) {
            if (item.field == SettingsField::EnableMonitor)
                xml.WAddChildBool(item.element, server.monitored, item.comment, false);
            else
                xml.WAddChild(item.element, storedText(server, item.field, protection),
                              item.comment, false);
        }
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
    xml.SetMainNode(QStringLiteral("VM"), xmNormal_, false, true);

    ValueRevealer revealer;
    // Nodes are numbered from 1 and loaded by a signed number. The cap keeps the cast below in
    // range and lets the loop end: number can reach 2147483648 and stop, while with a last of
    // 4294967295 it would wrap to 0 and go on.
    const quint32 last = qMin<quint32>(xml.Nodes, std::numeric_limits<qint32>::max());
    for (quint32 number = 1; number <= last; ++number) {
        xml.LoadNode(qint32(number));
        ServerConfig server;
        server.name = xml.GetItem(elementOf(SettingsField::ServerName));
        // The node is closed on this path too, so that each LoadNode has its CloseNode.
        if (server.name.isEmpty()) {
            xml.CloseNode();
            continue;
        }
        server.host = wideToAnsi(xml.GetItem(elementOf(SettingsField::Host)));
        // Key and hash each on their own: one that opens is used even when the other does not.
        bool locked = false;
        bool damaged = false;
        // Sorts one value into opened, locked or damaged. Text that can't be opened is kept only
        // if it passes the same check that checkStorable makes; otherwise this one value would
        // make every later save of the whole list fail.
        const auto take = [&](SettingsField field, const QString &text, QByteArray &plain,
                              QString &kept) {
            if (std::optional<QByteArray> value = revealer.reveal(text)) {
                plain = std::move(*value);
            } else if (storedTextProblem(field, text).isEmpty()) {
                kept = text;
                locked = true;
            } else {
                damaged = true;
            }
        };
        take(SettingsField::Key, xml.GetItem(elementOf(SettingsField::Key)), server.key,
             server.lockedKey);
        take(SettingsField::Hash, xml.GetItem(elementOf(SettingsField::Hash)), server.hash,
             server.lockedHash);
        // The name is added once even when both key and hash are locked. A server with a locked
        // key and a damaged hash appears in both lists.
        if (locked)
            result.undecryptable << server.name;
        if (damaged)
            result.damaged << server.name;
        server.monitored = xml.GetItemBool(elementOf(SettingsField::EnableMonitor));
        const qint32 interval = xml.GetItemInt(elementOf(SettingsField::MonitorInterval));
        // A bare cast would turn -1 into 4294967295, which checkStorable refuses at the next save.
        server.interval = interval < 0 ? 0 : quint32(interval);
        result.servers.append(server);
        xml.CloseNode();
    }
    if (!result.undecryptable.isEmpty())
        result.unlockProblem = revealer.problem();
    return result;
}

namespace {

// A long list would not fit on the screen.
QString nameList(const QStringList &serverNames)
{
    // Of 12 names the first ten are shown, followed by " and 2 more".
    constexpr qsizetype MostNamesShown = 10;
    QString names = serverNames.mid(0, MostNamesShown).join(QStringLiteral(", "));
    if (serverNames.size() > MostNamesShown)
        names += QStringLiteral(" and %1 more").arg(serverNames.size() - MostNamesShown);
    return names;
}

}  // namespace

QString undecryptableMessage(const SettingsReadResult &read)
{
    QStringList paragraphs;
    const QStringList &locked = read.undecryptable;
    // Name and reason go into a single arg call, which fills both places in one pass; in two
    // calls, a server name holding "%2" would be taken for a place to fill.
    if (locked.size() == 1)
        paragraphs << QStringLiteral("The stored API key or hash of the server \"%1\" cannot be "
                                     "unlocked. %2 It is kept unchanged in the settings file and "
                                     "works again once the right key file is back in place; "
                                     "until then the server is asked without it. To replace "
                                     "it, enter it again in the settings window.")
                          .arg(locked.first(), read.unlockProblem);
    else if (!locked.isEmpty())
        paragraphs << QStringLiteral("The stored API key or hash of these servers cannot be "
                                     "unlocked: %1. %2 They are kept unchanged in the settings "
                                     "file and work again once the right key file is back in "
                                     "place; until then the servers are asked without them. To "
                                     "replace them, enter them again in the settings window.")
                          .arg(nameList(locked), read.unlockProblem);
    const QStringList &damaged = read.damaged;
    if (damaged.size() == 1)
        paragraphs << QStringLiteral("The stored API key or hash of the server \"%1\" is "
                                     "damaged and was left empty. Enter it again in the settings "
                                     "window.")
                          .arg(damaged.first());
    else if (!damaged.isEmpty())
        paragraphs << QStringLiteral("The stored API key or hash of these servers is damaged and "
                                     "was left empty: %1. Enter them again in the settings "
                                     "window.")
                          .arg(nameList(damaged));
    return paragraphs.join(QStringLiteral("\n\n"));
}

/*
 * Holds the one table that ties each field to its element name, file comment and message title,
 * and finds a field's row in it. The row order is the order in which a save writes the items.
 */
#include "storage/settings/SettingsItems.h"

#include <algorithm>

const QList<SettingsItem> &settingsItems()
{
    // Built at the first call and kept until the program ends, so references to the list and its
    // rows stay valid for callers.
    static const QList<SettingsItem> items{
        {SettingsField::ServerName, QStringLiteral("ServerName"), QStringLiteral("just a name"),
         QStringLiteral("server name"), true},
        {SettingsField::Host, QStringLiteral("Host"),
         QStringLiteral("IP/URL of the VM control panel. specify http/https"),
         QStringLiteral("host"), true},
        {SettingsField::Key, QStringLiteral("Key"),
         QStringLiteral("Api Key, obtain it in the control panel api settings"),
         QStringLiteral("API key"), false},
        {SettingsField::Hash, QStringLiteral("Hash"),
         QStringLiteral("Api Hash, obtain it in the control panel api settings"),
         QStringLiteral("API hash"), false},
        {SettingsField::EnableMonitor, QStringLiteral("EnableMonitor"),
         QStringLiteral("0/1 enable monitoring"), QStringLiteral("monitoring switch"), false},
        {SettingsField::MonitorInterval, QStringLiteral("MonitorInterval"),
         QStringLiteral("Interval in seconds between checks"), QStringLiteral("monitor interval"),
         false},
    };
    return items;
}

const SettingsItem &settingsItem(SettingsField field)
{
    const QList<SettingsItem> &items = settingsItems();
    const auto found =
        std::find_if(items.cbegin(), items.cend(),
                     [field](const SettingsItem &item) { return item.field == field; });
    // Holds as long as each SettingsField value has a row above; a new value needs its row before
    // anything asks for it.
    Q_ASSERT(found != items.cend());
    return *found;
}

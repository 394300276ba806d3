#pragma once

#include <QList>
#include <QString>

// The items of one server in "Servers.xml".
enum class SettingsField { ServerName, Host, Key, Hash, EnableMonitor, MonitorInterval };

struct SettingsItem {
    SettingsField field;
    QString element;  // the element's name in the file
    QString comment;  // written behind the element
    QString title;    // the item as messages name it ("server name")
    // Written into the file as the user typed it. Key and hash are written in protected form,
    // the switch and the interval as digits.
    bool writtenAsTyped;
};

// Every item of a server, in the order each entry of the file holds them. Writing, reading and
// the checks of what a value may hold all go by this one table.
const QList<SettingsItem> &settingsItems();
const SettingsItem &settingsItem(SettingsField field);

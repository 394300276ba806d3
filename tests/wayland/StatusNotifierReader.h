#pragma once

#include <QDBusConnection>
#include <QList>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <optional>

// Reads a StatusNotifierItem the way a tray host does: from the watcher that lists the items,
// the item's properties, and its menu over com.canonical.dbusmenu.
class StatusNotifierReader {
public:
    struct Pixmap {
        QSize size;
        qsizetype bytes = 0;  // as sent: four for each pixel, or else the picture is broken
    };
    struct MenuItem {
        int id = 0;
        QString label;  // as sent, with the menu's escapes
        QVariantMap properties;
        QList<MenuItem> children;
    };

    explicit StatusNotifierReader(const QDBusConnection &bus) : m_bus(bus) {}

    // The items the watcher knows, each "service/path".
    QStringList registeredItems() const;
    // The item of the process with this id; empty when it has none.
    QString itemOf(qint64 pid) const;

    QVariant property(const QString &item, const QString &name) const;
    QList<Pixmap> iconPixmaps(const QString &item) const;
    // The title and the text of the item's tooltip.
    std::pair<QString, QString> toolTip(const QString &item) const;
    std::optional<MenuItem> menu(const QString &item) const;
    // Sends the menu's "clicked" event for one item, as a host does when it is chosen.
    bool clickMenuItem(const QString &item, int id) const;
    // What the host does when the icon itself is clicked.
    bool activate(const QString &item) const;

    // A label as the user sees it: the menu marks its access key with "_", and writes a
    // shown "_" as "__".
    static QString shownLabel(const QString &label);
    static const MenuItem *find(const MenuItem &root, const QString &shownPrefix);

private:
    std::pair<QString, QString> splitItem(const QString &item) const;
    QString menuPath(const QString &item) const;

    QDBusConnection m_bus;
};

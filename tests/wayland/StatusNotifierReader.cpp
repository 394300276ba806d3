/*
 * Makes blocking D-Bus calls to the tray's watcher, to an item and to the item's menu, and unpacks
 * the replies by hand. An item is named by the string the watcher lists; splitItem() turns it into
 * the service and object path that the other calls need. Properties go through property(), and
 * structured ones are then read field by field from a QDBusArgument in the order of their
 * signature. A failed call shows up as an empty value, nullopt or false, so callers cannot tell an
 * error from a missing property.
 */
#include "tests/wayland/StatusNotifierReader.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>

namespace {

const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString ItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString MenuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// For each call sent through m_bus.call(); a method that makes several can take a multiple of it.
constexpr int CallTimeoutMs = 10000;

// Properties.Get returns its value inside a D-Bus variant. A value that is not wrapped passes
// through unchanged.
QVariant unwrap(const QVariant &value)
{
    if (value.canConvert<QDBusVariant>())
        return value.value<QDBusVariant>().variant();
    return value;
}

// Reads an array of (width, height, bytes) and keeps only the number of bytes. It leaves the
// argument just behind the array, which toolTip() relies on to read the fields that follow.
QList<StatusNotifierReader::Pixmap> readPixmaps(const QDBusArgument &argument)
{
    QList<StatusNotifierReader::Pixmap> pixmaps;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray bytes;
        argument.beginStructure();
        argument >> width >> height >> bytes;
        argument.endStructure();
        pixmaps.append({QSize(width, height), bytes.size()});
    }
    argument.endArray();
    return pixmaps;
}

// A menu node is a structure of id, property map and array of children. The fields can only be
// read in this order, and every begin call needs its matching end before the next field is read.
StatusNotifierReader::MenuItem readMenuItem(const QDBusArgument &argument)
{
    StatusNotifierReader::MenuItem item;
    argument.beginStructure();
    argument >> item.id;
    argument.beginMap();
    while (!argument.atEnd()) {
        QString key;
        QDBusVariant value;
        argument.beginMapEntry();
        argument >> key >> value;
        argument.endMapEntry();
        item.properties.insert(key, value.variant());
    }
    argument.endMap();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        // Each child comes as a variant holding a structure of the same shape, hence the recursion
        // with the inner argument.
        argument >> child;
        item.children.append(readMenuItem(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    // An entry without a label, such as a separator, gets an empty string.
    item.label = item.properties.value(QStringLiteral("label")).toString();
    return item;
}

}  // namespace

QStringList StatusNotifierReader::registeredItems() const
{
    QDBusMessage call = QDBusMessage::createMethodCall(WatcherService, WatcherPath,
                                                       PropertiesInterface, QStringLiteral("Get"));
    call << WatcherService << QStringLiteral("RegisteredStatusNotifierItems");
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, CallTimeoutMs);
    // A failed call gives the same empty list as a watcher without items.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return unwrap(reply.arguments().constFirst()).toStringList();
}

// Asks the bus which process owns each item's service and returns the first match. An item whose
// owner cannot be told, for example because it has just left the bus, is passed over.
QString StatusNotifierReader::itemOf(qint64 pid) const
{
    for (const QString &item : registeredItems()) {
        const QString service = splitItem(item).first;
        const QDBusReply<uint> owner = m_bus.interface()->servicePid(service);
        if (owner.isValid() && qint64(owner.value()) == pid)
            return item;
    }
    return {};
}

// ":1.42/StatusNotifierItem" becomes ":1.42" and "/StatusNotifierItem", the path keeping its
// slash. An entry without a slash is a service name alone and gets the standard path.
std::pair<QString, QString> StatusNotifierReader::splitItem(const QString &item) const
{
    const qsizetype slash = item.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return {item, QStringLiteral("/StatusNotifierItem")};
    return {item.left(slash), item.mid(slash)};
}

QVariant StatusNotifierReader::property(const QString &item, const QString &name) const
{
    const auto [service, path] = splitItem(item);
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, PropertiesInterface, QStringLiteral("Get"));
    call << ItemInterface << name;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, CallTimeoutMs);
    // The invalid QVariant converts to nothing, which the typed readers below test for or turn
    // into an empty result.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return unwrap(reply.arguments().constFirst());
}

QList<StatusNotifierReader::Pixmap> StatusNotifierReader::iconPixmaps(const QString &item) const
{
    const QVariant value = property(item, QStringLiteral("IconPixmap"));
    // An array of structures stays a QDBusArgument until it is read; anything else here means that
    // the property could not be had.
    if (!value.canConvert<QDBusArgument>())
        return {};
    return readPixmaps(value.value<QDBusArgument>());
}

std::pair<QString, QString> StatusNotifierReader::toolTip(const QString &item) const
{
    const QVariant value = property(item, QStringLiteral("ToolTip"));
    if (!value.canConvert<QDBusArgument>())
        return {};
    const QDBusArgument argument = value.value<QDBusArgument>();
    QString iconName;
    QString title;
    QString text;
    argument.beginStructure();
    argument >> iconName;
    // The pixmaps are not wanted, but they stand between the icon name and the title and must be
    // read to get past them.
    readPixmaps(argument);
    argument >> title >> text;
    argument.endStructure();
    return {title, text};
}

QString StatusNotifierReader::menuPath(const QString &item) const
{
    // Without a usable property this is a default object path, whose empty string menu() takes as
    // "no menu".
    return property(item, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
}

std::optional<StatusNotifierReader::MenuItem> StatusNotifierReader::menu(const QString &item) const
{
    const QString path = menuPath(item);
    if (path.isEmpty())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(splitItem(item).first, path, MenuInterface,
                                                       QStringLiteral("GetLayout"));
    // Parent 0 is the root, depth -1 the whole tree below it, and an empty list of names asks for
    // all properties.
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, CallTimeoutMs);
    // The reply carries the layout's revision first and the root node second.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return std::nullopt;
    return readMenuItem(reply.arguments().at(1).value<QDBusArgument>());
}

// The id is that of a MenuItem read by menu(). True means that the call was answered, not that the
// program has finished acting on it.
bool StatusNotifierReader::clickMenuItem(const QString &item, int id) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(splitItem(item).first, menuPath(item),
                                                       MenuInterface, QStringLiteral("Event"));
    // The event takes a variant of data, here a plain 0, and a time stamp in seconds.
    call << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0))
         << uint(QDateTime::currentSecsSinceEpoch());
    return m_bus.call(call, QDBus::Block, CallTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

bool StatusNotifierReader::activate(const QString &item) const
{
    const auto [service, path] = splitItem(item);
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, ItemInterface, QStringLiteral("Activate"));
    // The screen position of the click, which the method's signature demands.
    call << 0 << 0;
    return m_bus.call(call, QDBus::Block, CallTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

QString StatusNotifierReader::shownLabel(const QString &label)
{
    QString shown;
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label.at(i) == QLatin1Char('_')) {
            // A pair gives one "_" and the extra step skips its second half, so "_Save __a" is
            // shown as "Save _a". A single mark is dropped, also at the end of the label.
            if (i + 1 < label.size() && label.at(i + 1) == QLatin1Char('_')) {
                shown += QLatin1Char('_');
                ++i;
            }
            continue;  // an access key's mark is not shown
        }
        shown += label.at(i);
    }
    return shown;
}

// Searches depth first, the node itself before its children, and returns the first whose shown
// label starts with the prefix. The pointer leads into `root`, so the caller must keep that tree
// alive while using it.
const StatusNotifierReader::MenuItem *StatusNotifierReader::find(const MenuItem &root,
                                                                 const QString &shownPrefix)
{
    if (shownLabel(root.label).startsWith(shownPrefix))
        return &root;
    for (const MenuItem &child : root.children) {
        if (const MenuItem *found = find(child, shownPrefix))
            return found;
    }
    return nullptr;
}

/*
 * Keeps the state of one simulated server and builds the panel's tagged text replies from it.
 * fromJson fills the state, answer reads it and switches `online` on power actions, drift moves
 * the usage figures, and toJson writes the current state back in the same form. The fault is only
 * read and written here; answer does not look at it.
 */
#include "tools/panel-sim/SimServer.h"

#include <QJsonArray>
#include <QRandomGenerator>

namespace {

QByteArray item(const char *name, const QByteArray &value)
{
    return '<' + QByteArray(name) + '>' + value + "</" + QByteArray(name) + '>';
}

QByteArray successHead()
{
    return item("status", "success") + item("statusmsg", QByteArray());
}

quint64 jsonCount(const QJsonValue &value)
{
    // JSON numbers are doubles; sizes up to 2^53 survive, which covers any disk.
    const double number = value.toDouble(0);
    // Missing, non-numeric, zero and negative values all give 0. The test comes before the cast
    // because converting a negative double to an unsigned type is undefined.
    return number > 0 ? quint64(number) : 0;
}

SimUsage usageFromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    return {jsonCount(object.value(QLatin1String("total"))),
            jsonCount(object.value(QLatin1String("used")))};
}

QJsonObject usageToJson(const SimUsage &usage)
{
    QJsonObject object;
    // QJsonValue has no unsigned 64-bit form; a double is exact up to 2^53.
    object.insert(QLatin1String("total"), double(usage.total));
    object.insert(QLatin1String("used"), double(usage.used));
    return object;
}

// For a total of 1000000 the step lies between -1000 and 1000, or between 0 and 100 when only
// growth is allowed. Totals too small for the division still get a span of 1, so they can move.
void wander(SimUsage &usage, QRandomGenerator &random, bool growOnly)
{
    // Without this exit, the clamp below would pull a figure configured above its total down to
    // the total.
    if (usage.total == 0 || usage.used > usage.total)
        return;
    // Small steps, so a poll every second still takes hours to fill a figure.
    const qint64 span = qint64(qMax<quint64>(usage.total / (growOnly ? 10000 : 1000), 1));
    // The upper bound of bounded() is exclusive, hence the + 1.
    const qint64 step = growOnly ? random.bounded(span + 1) : random.bounded(-span, span + 1);
    // Signed arithmetic lets the sum fall below zero and be clamped: 3 used and a step of -5 give
    // -2, then 0. Unsigned, it would wrap to a huge number.
    const qint64 moved = qint64(usage.used) + step;
    usage.used = quint64(qBound<qint64>(0, moved, qint64(usage.total)));
}

}  // namespace

// Total 200 with 50 used gives "200,50,150,25"; total 100 with 150 used gives "100,150,0,150". The
// percentage is rounded down, and a zero total gives 0 instead of a division by zero.
QByteArray SimUsage::itemText() const
{
    const quint64 free = used < total ? total - used : 0;
    const quint64 percent = total ? used * 100 / total : 0;
    return QByteArray::number(total) + ',' + QByteArray::number(used) + ','
           + QByteArray::number(free) + ',' + QByteArray::number(percent);
}

QByteArray panelErrorReply(const QByteArray &message)
{
    return item("status", "error") + item("statusmsg", message);
}

QByteArray SimServer::answer(const QByteArray &action, bool ipaddrFlag, bool hddFlag, bool memFlag,
                             bool bwFlag, bool statusFlag)
{
    // The switch happens before the reply is built, so a shutdown with `statusFlag` already
    // reports "offline". An unknown action returns without touching the state.
    if (action == "boot" || action == "reboot")
        online = true;
    else if (action == "shutdown")
        online = false;
    else if (action != "info" && action != "status")
        return panelErrorReply("Invalid action");

    QByteArray reply = successHead();
    if (statusFlag || action == "status")
        reply += item("vmstat", online ? "online" : "offline");
    // The flags for addresses and usage have an effect only on "info".
    if (action != "info")
        return reply;
    reply += item("hostname", hostname) + item("ipaddress", ipaddress);
    if (ipaddrFlag)
        reply += item("ipaddr", ipaddr.join(','));
    if (hddFlag)
        reply += item("hdd", hdd.itemText());
    if (memFlag)
        reply += item("mem", mem.itemText());
    if (bwFlag)
        reply += item("bw", bw.itemText());
    return reply;
}

void SimServer::drift(QRandomGenerator &random)
{
    // All three draw from the same generator, so changing this order changes the figures a given
    // seed produces.
    wander(hdd, random, false);
    wander(mem, random, false);
    wander(bw, random, true);
}

SimServer SimServer::fromJson(const QJsonObject &object, QString *error)
{
    SimServer server;
    server.key = object.value(QLatin1String("key")).toString().toUtf8();
    server.hash = object.value(QLatin1String("hash")).toString().toUtf8();
    if (server.key.isEmpty() || server.hash.isEmpty()) {
        if (error)
            *error = QStringLiteral("a server needs a non-empty \"key\" and \"hash\"");
        return {};
    }
    server.hostname = object.value(QLatin1String("hostname")).toString().toUtf8();
    server.ipaddress = object.value(QLatin1String("ipaddress")).toString().toUtf8();
    const QJsonArray addresses = object.value(QLatin1String("ipaddr")).toArray();
    for (const QJsonValue &address : addresses)
        server.ipaddr.append(address.toString().toUtf8());
    const QString state = object.value(QLatin1String("state")).toString(QStringLiteral("online"));
    if (state != QLatin1String("online") && state != QLatin1String("offline")) {
        if (error)
            *error = QStringLiteral("server %1: \"state\" must be \"online\" or \"offline\"")
                         .arg(QString::fromUtf8(server.key));
        return {};
    }
    server.online = state == QLatin1String("online");
    server.hdd = usageFromJson(object.value(QLatin1String("hdd")));
    server.mem = usageFromJson(object.value(QLatin1String("mem")));
    server.bw = usageFromJson(object.value(QLatin1String("bw")));
    if (object.contains(QLatin1String("fault"))) {
        // A separate string detects a bad fault even when the caller passed no `error`, and lets
        // the message name the server.
        QString faultError;
        server.fault =
            SimFault::fromJson(object.value(QLatin1String("fault")).toObject(), &faultError);
        if (!faultError.isEmpty()) {
            if (error)
                *error =
                    QStringLiteral("server %1: %2").arg(QString::fromUtf8(server.key), faultError);
            return {};
        }
    }
    return server;
}

QJsonObject SimServer::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1String("key"), QString::fromUtf8(key));
    object.insert(QLatin1String("hash"), QString::fromUtf8(hash));
    object.insert(QLatin1String("hostname"), QString::fromUtf8(hostname));
    object.insert(QLatin1String("ipaddress"), QString::fromUtf8(ipaddress));
    QJsonArray addresses;
    for (const QByteArray &address : ipaddr)
        addresses.append(QString::fromUtf8(address));
    object.insert(QLatin1String("ipaddr"), addresses);
    object.insert(QLatin1String("state"),
                  online ? QLatin1String("online") : QLatin1String("offline"));
    object.insert(QLatin1String("hdd"), usageToJson(hdd));
    object.insert(QLatin1String("mem"), usageToJson(mem));
    object.insert(QLatin1String("bw"), usageToJson(bw));
    object.insert(QLatin1String("fault"), fault.toJson());
    return object;
}

/*
 * Converts fault settings between JSON and SimFault and fills in what a kind needs. Reading finds
 * the kind by name, copies the fields whatever the kind, then lets the kind supply defaults or
 * refuse the combination. A refusal returns a default SimFault, so the error text alone tells it
 * from a valid "none". Writing leaves out fields that still hold the value reading would give
 * them.
 */
#include "tools/panel-sim/SimFault.h"

#include <QJsonValue>

namespace {

struct KindName {
    SimFault::Kind kind;
    const char *name;
};

// Serves both directions. A kind missing here could not be read, and toJson would write it without
// a "type", which reads back as "none".
constexpr KindName kindNames[] = {
    {SimFault::Kind::None, "none"},           {SimFault::Kind::Hang, "hang"},
    {SimFault::Kind::CloseMidReply, "close"}, {SimFault::Kind::Status, "status"},
    {SimFault::Kind::Garbage, "garbage"},     {SimFault::Kind::Empty, "empty"},
    {SimFault::Kind::Body, "body"},           {SimFault::Kind::Oversized, "oversized"},
    {SimFault::Kind::Redirect, "redirect"},
};

// QByteArrayLiteral takes the length from the literal itself, so the zero bytes inside do not cut
// the text short.
const QByteArray defaultGarbage = QByteArrayLiteral(
    "\xff\xfe\x00\x01 this is no panel reply \x02\x03\x7f\x80\x81 %%% &&& ;;; \x00\x00\xfe");

}  // namespace

SimFault SimFault::delay(int ms)
{
    SimFault fault;
    fault.delayMs = ms;
    return fault;
}

SimFault SimFault::hang()
{
    SimFault fault;
    fault.kind = Kind::Hang;
    return fault;
}

SimFault SimFault::withStatus(int code, const QByteArray &reasonPhrase)
{
    SimFault fault;
    fault.kind = Kind::Status;
    fault.status = code;
    fault.reason = reasonPhrase;
    // An empty phrase counts as not given. To send an empty one on purpose, a caller sets
    // `reasonSet` itself.
    fault.reasonSet = !reasonPhrase.isEmpty();
    return fault;
}

// Codes outside this list, valid ones such as 204 included, give "Unknown".
QByteArray standardReasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Unknown";
    }
}

SimFault SimFault::fromJson(const QJsonObject &object, QString *error)
{
    SimFault fault;
    // A missing type means "none", so {"delay": 200} is the normal reply, 200 ms late.
    const QString type = object.value(QLatin1String("type")).toString(QStringLiteral("none"));
    bool known = false;
    for (const KindName &entry : kindNames) {
        if (type == QLatin1String(entry.name)) {
            fault.kind = entry.kind;
            known = true;
        }
    }
    if (!known) {
        // `error` may be null. It is written only on failure and not cleared on success, so a
        // caller that tests it must pass an empty string.
        if (error)
            *error = QStringLiteral("unknown fault type \"%1\"").arg(type);
        return {};
    }
    fault.delayMs = object.value(QLatin1String("delay")).toInt(0);
    fault.remaining = object.value(QLatin1String("count")).toInt(-1);
    fault.status = object.value(QLatin1String("status")).toInt(0);
    // Presence decides, not content: "reason": "" asks for an empty phrase, while leaving the
    // field out keeps `reasonSet` false.
    if (object.contains(QLatin1String("reason"))) {
        fault.reason = object.value(QLatin1String("reason")).toString().toUtf8();
        fault.reasonSet = true;
    }
    // "bodyBase64" wins when both forms are given; it can carry bytes that are not valid UTF-8.
    if (object.contains(QLatin1String("bodyBase64")))
        fault.body =
            QByteArray::fromBase64(object.value(QLatin1String("bodyBase64")).toString().toLatin1());
    else
        fault.body = object.value(QLatin1String("body")).toString().toUtf8();
    fault.size = object.value(QLatin1String("size")).toInteger(0);
    fault.declaredLength = object.value(QLatin1String("length")).toInteger(0);
    fault.withLength = object.value(QLatin1String("withLength")).toBool(true);
    fault.location = object.value(QLatin1String("location")).toString().toUtf8();
    fault.hops = object.value(QLatin1String("hops")).toInt(1);
    fault.loop = object.value(QLatin1String("loop")).toBool(false);

    switch (fault.kind) {
    case Kind::Status:
        if (fault.status < 100 || fault.status > 999) {
            if (error)
                *error = QStringLiteral("a status fault needs a \"status\" from 100 to 999");
            return {};
        }
        break;
    case Kind::Garbage:
        if (fault.body.isEmpty())
            fault.body = defaultGarbage;
        break;
    case Kind::CloseMidReply:
        // Both defaults are filled in before the comparison. {"length": 5} alone therefore gets
        // size 10 and is refused, because 10 >= 5; {} becomes 10 of 1000 bytes.
        if (fault.declaredLength <= 0)
            fault.declaredLength = 1000;
        if (fault.size <= 0)
            fault.size = 10;
        if (fault.size >= fault.declaredLength) {
            if (error)
                *error = QStringLiteral("a close fault must send fewer bytes than it announces");
            return {};
        }
        break;
    case Kind::Oversized:
        // 2 MiB, 2097152 bytes, when no positive size is given.
        if (fault.size <= 0)
            fault.size = 2 * 1024 * 1024;
        break;
    case Kind::Redirect:
        if (fault.status == 0)
            fault.status = 302;
        // A loop points to itself, so it can do without a location.
        if (!fault.loop && fault.location.isEmpty()) {
            if (error)
                *error = QStringLiteral("a redirect fault needs a \"location\" or \"loop\": true");
            return {};
        }
        if (fault.hops < 1)
            fault.hops = 1;
        break;
    default:
        break;
    }
    return fault;
}

QJsonObject SimFault::toJson() const
{
    QJsonObject object;
    for (const KindName &entry : kindNames) {
        if (entry.kind == kind)
            object.insert(QLatin1String("type"), QLatin1String(entry.name));
    }
    if (delayMs > 0)
        object.insert(QLatin1String("delay"), delayMs);
    if (remaining >= 0)
        object.insert(QLatin1String("count"), remaining);
    if (status != 0)
        object.insert(QLatin1String("status"), status);
    if (reasonSet)
        object.insert(QLatin1String("reason"), QString::fromUtf8(reason));
    // Written as base64 whatever the content, since garbage bytes would not survive as JSON text.
    if (!body.isEmpty())
        object.insert(QLatin1String("bodyBase64"), QString::fromLatin1(body.toBase64()));
    if (size != 0)
        object.insert(QLatin1String("size"), size);
    if (declaredLength != 0)
        object.insert(QLatin1String("length"), declaredLength);
    // True is what reading assumes, so only false needs writing.
    if (!withLength)
        object.insert(QLatin1String("withLength"), false);
    if (!location.isEmpty())
        object.insert(QLatin1String("location"), QString::fromUtf8(location));
    if (kind == Kind::Redirect) {
        object.insert(QLatin1String("hops"), hops);
        object.insert(QLatin1String("loop"), loop);
    }
    return object;
}

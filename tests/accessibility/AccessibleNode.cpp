/*
 * Turns the JSON that describes an accessibility tree into nested AccessibleNode values and
 * searches them. fromJson() builds a node and calls itself for its children; find() and all() walk
 * the result parent first and hand out pointers into it, which hold only while that tree lives
 * unchanged.
 */
#include "tests/accessibility/AccessibleNode.h"

#include <QJsonArray>

namespace {

// A value that is not an array gives an empty list, so an absent key needs no check by the caller.
QStringList strings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &item : value.toArray())
        list << item.toString();
    return list;
}

}  // namespace

AccessibleNode AccessibleNode::fromJson(const QJsonObject &object)
{
    AccessibleNode node;
    node.path = object.value(QLatin1String("path")).toString();
    node.role = object.value(QLatin1String("role")).toString();
    node.name = object.value(QLatin1String("name")).toString();
    node.description = object.value(QLatin1String("description")).toString();
    node.states = strings(object.value(QLatin1String("states")));
    const QJsonValue text = object.value(QLatin1String("text"));
    // Text "" is kept as an empty string; a missing or non-string value leaves the optional unset,
    // which marks an object without text.
    if (text.isString())
        node.text = text.toString();
    const QJsonObject value = object.value(QLatin1String("value")).toObject();
    if (!value.isEmpty()) {
        node.value = value.value(QLatin1String("current")).toDouble();
        node.minimum = value.value(QLatin1String("minimum")).toDouble();
        node.maximum = value.value(QLatin1String("maximum")).toDouble();
    }
    node.actions = strings(object.value(QLatin1String("actions")));
    const QJsonObject relations = object.value(QLatin1String("relations")).toObject();
    for (auto it = relations.begin(); it != relations.end(); ++it)
        node.relations.insert(it.key(), strings(it.value()));
    for (const QJsonValue &child : object.value(QLatin1String("children")).toArray())
        node.children.append(fromJson(child.toObject()));
    return node;
}

const AccessibleNode *
AccessibleNode::find(const std::function<bool(const AccessibleNode &)> &matches) const
{
    if (matches(*this))
        return this;
    for (const AccessibleNode &child : children) {
        if (const AccessibleNode *found = child.find(matches))
            return found;
    }
    return nullptr;
}

QList<const AccessibleNode *> AccessibleNode::all() const
{
    // Parent before children: a node A with children B and C, where B holds D, gives A, B, D, C.
    QList<const AccessibleNode *> nodes{this};
    for (const AccessibleNode &child : children)
        nodes += child.all();
    return nodes;
}

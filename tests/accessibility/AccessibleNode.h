#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// One object of an application's accessibility tree as a screen reader reads it over AT-SPI,
// with everything below it.
struct AccessibleNode {
    QString path;  // the child indexes from the application down, "0/2/5"
    QString role;  // AT-SPI's name of it: "label", "push button", "page tab", …
    QString name;
    QString description;
    QStringList states;
    std::optional<QString> text;  // only where it has AT-SPI's text interface
    std::optional<double> value;  // only where it has the value interface
    double minimum = 0;
    double maximum = 0;
    QStringList actions;
    QHash<QString, QStringList> relations;  // "labelled-by" -> the names of those objects
    QList<AccessibleNode> children;

    static AccessibleNode fromJson(const QJsonObject &object);
    // The first object at or below this one that matches, depth first; null when none does.
    const AccessibleNode *find(const std::function<bool(const AccessibleNode &)> &matches) const;
    // Every object at or below this one.
    QList<const AccessibleNode *> all() const;
};

#include "SettingsValueCheck.h"

#include <QStringList>

namespace {

QString elementName(SettingsField field)
{
    switch (field) {
    case SettingsField::ServerName: return QStringLiteral("ServerName");
    case SettingsField::Host: return QStringLiteral("Host");
    case SettingsField::Key: return QStringLiteral("Key");
    case SettingsField::Hash: return QStringLiteral("Hash");
    }
    return {};
}

// Items of an entry in the order they are written.
const QStringList &itemOrder()
{
    static const QStringList order{QStringLiteral("ServerName"), QStringLiteral("Host"),
                                   QStringLiteral("Key"), QStringLiteral("Hash"),
                                   QStringLiteral("EnableMonitor"),
                                   QStringLiteral("MonitorInterval")};
    return order;
}

QStringList forbiddenTexts(SettingsField field)
{
    const QString own = elementName(field);
    QStringList texts{QStringLiteral("<VM>"), QStringLiteral("</VM>"),
                      QStringLiteral("</%1>").arg(own)};
    // Key and hash are written in protected form, which never holds "<" or "]", so only the
    // name and the host reach the file as typed.
    if (field == SettingsField::ServerName || field == SettingsField::Host) {
        const auto &order = itemOrder();
        for (qsizetype i = order.indexOf(own) + 1; i < order.size(); ++i)
            texts << QStringLiteral("<%1>").arg(order.at(i));
        texts << QStringLiteral("<![CDATA[") << QStringLiteral("]]>");
    }
    return texts;
}

}  // namespace

QString settingsFieldTitle(SettingsField field)
{
    switch (field) {
    case SettingsField::ServerName: return QStringLiteral("server name");
    case SettingsField::Host: return QStringLiteral("host");
    case SettingsField::Key: return QStringLiteral("API key");
    case SettingsField::Hash: return QStringLiteral("API hash");
    }
    return {};
}

QString settingsValueProblem(SettingsField field, const QString &value)
{
    const QString title = settingsFieldTitle(field);
    for (QChar c : value) {
        // A tab is harmless; any other control character (line breaks, NUL) splits or ends a
        // line when the file is read.
        if (c.unicode() < 0x20 && c != u'\t')
            return QStringLiteral("The %1 can't contain a line break or another control "
                                  "character.").arg(title);
    }
    for (const QString &text : forbiddenTexts(field)) {
        if (value.contains(text, Qt::CaseInsensitive))
            return QStringLiteral("The %1 can't contain the text \"%2\" (in any letter case).")
                .arg(title, text);
    }
    return {};
}

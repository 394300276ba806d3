#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>

// The "Options:" lines of a help text: each option's names, then its description, lined up.
QString optionsHelp(const QList<QCommandLineOption> &options);

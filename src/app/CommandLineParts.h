#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

// What the program's command lines share (the desktop one and the headless one).

// Parses `arguments` (the program first), which may hold options only; empty when they are
// good, else what was wrong, for the user.
QString readOptionsOnly(QCommandLineParser &parser, const QStringList &arguments);

// The "Options:" lines of a help text: each option's names, then its description, lined up.
QString optionsHelp(const QList<QCommandLineOption> &options);

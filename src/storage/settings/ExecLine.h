#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The value of a desktop entry's Exec key that runs `arguments` (the program first) exactly as
// given: each argument quoted where the desktop would otherwise split or expand it, then
// escaped for the entry file. Empty when an argument holds a control character, which no Exec
// line can carry, or a "%": GLib, which starts the entries of GNOME sessions, looks for the
// program under the escaped name ("%%") and gives up.
std::optional<QString> execLine(const QStringList &arguments);

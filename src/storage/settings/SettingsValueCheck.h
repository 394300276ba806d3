#pragma once

#include "storage/settings/SettingsItems.h"

#include <QString>
#include <QtGlobal>

#include <limits>

// Empty when the value can be stored and read back unchanged; otherwise a message for the user
// that names the field and what it must not contain.
//
// The file is read line by line: entries are found by the lines holding "<VM>" and "</VM>"
// (any letter case), a value ends at its own closing tag, and an item is taken from the first
// line of the entry that holds its opening tag. So a value with a line break, an entry tag,
// its own closing tag, or (for the name and the host, which are stored as typed) the opening
// tag of an item written after it or a CDATA marker would break or change the file.
// A server without a name is skipped when the file is read, so an empty name is refused too.
QString settingsValueProblem(SettingsField field, const QString &value);

// Poll periods are kept in milliseconds in a signed 32-bit timer.
constexpr qint64 LargestMonitorInterval = std::numeric_limits<qint32>::max() / 1000;

// Empty when a monitor interval of that many seconds can be stored and used; otherwise the
// message for the user.
QString monitorIntervalProblem(qint64 seconds);

// Empty when the text can be written into the file for that field exactly as it is (a stored
// protected key or hash kept unchanged) and read back unchanged without changing any other
// value; otherwise the reason, as settingsValueProblem words it.
QString storedTextProblem(SettingsField field, const QString &text);

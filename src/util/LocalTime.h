#pragma once

#include <QDateTime>

// A moment in the user's local time, for showing it. QDateTime's own conversion asks the C
// library, which looks at /etc/localtime again on every call; texts made at every poll (a
// tile's tooltip, what a screen reader reads of it) would do that several times per reply.
// This keeps the offset from UTC that holds between two of the system zone's transitions and
// converts by adding it; it asks again when a moment falls outside that stretch, and at least
// once a minute, so a change of the zone shows within a minute. The result has the same date
// and time as QDateTime::toLocalTime() gives.
QDateTime localTimeOf(const QDateTime &moment);

#pragma once

#include <QByteArray>
#include <QtGlobal>

// Byte counts as short text with a unit ("1.50 GB"), in the user's decimal separator.
QByteArray SizeToStr(qint64 n);
// The same with one decimal ("1.5 GB"), for sentences such as notifications.
QByteArray SizeToShortStr(qint64 n);
// The locale's decimal separator, read once per process; ',' when it is not one character.
char LocaleDecimalSeparator();
QByteArray IntToStrPad(qint64 value, qint32 width, char fill);
void PadStr(QByteArray &text, qint32 count, bool left, char fill);
QByteArray StrWithout(const QByteArray &text, int index, int count);  // index from 1

#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Text becomes lines by cutting it at CR LF, a lone CR and a lone LF; a break at the very end
// adds no empty line. Lines become text by ending every line, the last one included, with
// CR LF.
void appendLines(QStringList &lines, QStringView text);
QStringList splitLines(QStringView text);
QString joinLines(const QStringList &lines);

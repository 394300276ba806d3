#pragma once

#include <QString>

// Qt shows a tooltip as rich text whenever its first line merely looks like markup. Text from a
// panel, the settings file or the user goes through here before it becomes a tooltip, so it is
// shown exactly as it is, line breaks and runs of spaces included. Empty text stays empty (no
// tooltip).
QString plainToolTip(const QString &text);

#pragma once

#include <QString>

// Text from outside with every control character (C0, DEL, C1) and every bidirectional
// embedding, override and isolate (U+202A to U+202E, U+2066 to U+2069) replaced by U+FFFD.
// Such characters in a panel's message could move a terminal's cursor, colour a spreadsheet
// cell, or turn the words around them backwards; the replacement shows that something was
// there without letting it act.
QString withControlsReplaced(const QString &text);

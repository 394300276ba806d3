#pragma once

#include <QString>
#include <QStringList>

// Lines of plain text as one run of sentences, for a screen reader to read out: each line
// begins with a capital and ends with a full stop unless it ends in punctuation already.
QString asSentences(const QStringList &lines);

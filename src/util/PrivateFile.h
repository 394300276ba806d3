#pragma once

#include <QByteArray>
#include <QString>

// Writes a file only its owner may read (0600), whole or not at all: the bytes go to a new
// file beside it first, which then takes its name. An existing file of that name is left
// alone unless `replace`; a link there is itself replaced, never followed.
struct PrivateFileWrite {
    enum class Outcome { Written, Exists, Failed };
    Outcome outcome = Outcome::Failed;
    QString message;  // why not, for the user
};
PrivateFileWrite writePrivateFile(const QString &path, const QByteArray &bytes, bool replace);

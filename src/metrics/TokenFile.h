#pragma once

#include <QByteArray>
#include <QString>

// The bearer token of the metrics endpoint, read from a file that only its owner can use: the
// user's own, a regular file reached without a link, neither readable nor writable by anyone
// else. The token is the file's first line; it must not be empty.
struct TokenFile {
    // The token, or false with the reason for the user in *error.
    static bool read(const QString &path, QByteArray *token, QString *error);
};

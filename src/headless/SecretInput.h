#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

// The API key and hash of `servers add`, read from standard input so that they never stand in
// the process list or the shell's history: from a terminal they are asked for one after the
// other with the typing not shown; otherwise they are the first two lines.
struct Secrets {
    QByteArray key;
    QByteArray hash;
    QString problem;  // why they could not be read; empty when they were
};

Secrets readSecrets(FILE *in = stdin, FILE *prompt = stderr);

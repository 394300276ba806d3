/*
 * Reports a broken promise on stderr before aborting, and gives fuzz runs a throwaway home folder.
 */
#include "fuzz/FuzzSupport.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

void fuzzFailure(const char *what)
{
    std::fprintf(stderr, "==fuzz== broken promise: %s\n", what);
    std::abort();
}

void fuzzRequire(bool holds, const char *what)
{
    if (!holds)
        fuzzFailure(what);
}

// Later calls return the same folder, since it is created once, on the first call.
QString enterIsolatedHome()
{
    // Lives until the process ends, and is removed then.
    static QTemporaryDir home;
    if (!home.isValid())
        fuzzFailure("no temporary folder for HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    QStandardPaths::setTestModeEnabled(true);
    return home.path();
}

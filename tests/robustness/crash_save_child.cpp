// Saves the server list over and over, alternating between two lists, until it is killed.
// Usage: crashsave_child <path of Servers.xml>
// It prints "ready" before the first save and "saved A" or "saved B" after each one.

#include "storage/settings/SettingsFile.h"
#include "tests/robustness/CrashSaveLists.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <cstdio>
#include <exception>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: crashsave_child <file>\n");
        return 2;
    }
    // The key file lives under the test's HOME, as it does for the test itself.
    QStandardPaths::setTestModeEnabled(true);
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QList<ServerConfig> lists[] = {CrashSaveLists::listA(), CrashSaveLists::listB()};
    const char names[] = {'A', 'B'};
    std::printf("ready\n");
    std::fflush(stdout);
    try {
        for (unsigned turn = 0;; ++turn) {
            SaveServersFile(path, lists[turn % 2]);
            std::printf("saved %c\n", names[turn % 2]);
            std::fflush(stdout);
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "crashsave_child: %s\n", error.what());
        return 1;
    }
}

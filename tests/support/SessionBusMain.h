#pragma once

#include "tests/support/SessionBus.h"

#include <QApplication>
#include <QTest>

// A main() for a suite that runs on a private session bus of its own (see SessionBus): the bus
// is started before anything can open the session bus, so the program's own connection goes
// to it, and the suite's class is made with the bus's address.
#define QUELVO_SESSION_BUS_TEST_MAIN(TestClass)                                                    \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        SessionBus bus;                                                                            \
        QString error;                                                                             \
        if (!bus.start(&error)) {                                                                  \
            qCritical("%s", qPrintable(error));                                                    \
            return 1;                                                                              \
        }                                                                                          \
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());                               \
        QApplication app(argc, argv);                                                              \
        TestClass test(bus.address());                                                             \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

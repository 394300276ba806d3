/*
 * Catches std::exception around Qt's event delivery to each receiver.
 */
#include "app/QuelvoApplication.h"

#include "gui/widgets/Dialogs.h"

#include <exception>

QuelvoApplication::QuelvoApplication(int &argc, char **argv) : QApplication(argc, argv)
{
}

bool QuelvoApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        Dialogs::showError(error);
    }
    // Reached only after a caught exception; the event then counts as unhandled.
    return false;
}

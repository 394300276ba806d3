#include "app/QuelvoApplication.h"

#include "gui/widgets/Dialogs.h"

#include <exception>

QuelvoApplication::QuelvoApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool QuelvoApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        showError(error);
    }
    return false;
}

void showError(const std::exception &error)
{
    Dialogs::showMessage(QApplication::activeWindow(), ApplicationTitle,
                         QString::fromLocal8Bit(error.what()));
}

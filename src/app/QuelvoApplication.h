#pragma once

#include "ProgramInfo.h"

#include <QApplication>

// The application object: an error that escapes an event handler is shown in a message box and
// the program goes on, instead of ending.
class QuelvoApplication : public QApplication {
    Q_OBJECT
public:
    QuelvoApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

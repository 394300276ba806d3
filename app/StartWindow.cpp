#include "app/StartWindow.h"

#include <QWidget>

void showAtStart(QWidget &window, bool outOfTheWay)
{
    if (outOfTheWay)
        window.showMinimized();
    else
        window.show();
}

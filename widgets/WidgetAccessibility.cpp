#include "widgets/WidgetAccessibility.h"

#include "widgets/AccessibleProgressBar.h"
#include "widgets/AccessibleTextLabel.h"
#include "widgets/AccessibleXiPanel.h"
#include "widgets/TextLabel.h"
#include "widgets/TVistaProBar.h"
#include "widgets/TXiPanel.h"

#include <QAccessible>

namespace {

// Asked with the name of each class of an object in turn, from its own class up; a class not
// named here gets Qt's usual interface.
QAccessibleInterface *accessibleFor(const QString &className, QObject *object)
{
    if (className == QLatin1String("TVistaProBar"))
        return new AccessibleProgressBar(static_cast<TVistaProBar *>(object));
    if (className == QLatin1String("TXiPanel"))
        return new AccessibleXiPanel(static_cast<TXiPanel *>(object));
    if (className == QLatin1String("TextLabel"))
        return new AccessibleTextLabel(static_cast<TextLabel *>(object));
    return nullptr;
}

}  // namespace

void installWidgetAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(accessibleFor);
}

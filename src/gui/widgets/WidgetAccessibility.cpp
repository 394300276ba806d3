#include "gui/widgets/WidgetAccessibility.h"

#include "gui/widgets/AccessibleProgressBar.h"
#include "gui/widgets/AccessibleTextLabel.h"
#include "gui/widgets/AccessibleXiPanel.h"
#include "gui/widgets/TextLabel.h"
#include "gui/widgets/TVistaProBar.h"
#include "gui/widgets/TXiPanel.h"

#include <QAccessible>
#include <QAccessibleWidget>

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
    // A plain widget that is a window of its own (the main window) is a window to a screen
    // reader, named by its title, not an anonymous group.
    if (className == QLatin1String("QWidget") && object->isWidgetType()
        && static_cast<QWidget *>(object)->isWindow())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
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

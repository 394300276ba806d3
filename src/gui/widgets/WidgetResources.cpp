#include "gui/widgets/WidgetResources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must not be used inside a namespace.
static void registerResources()
{
    Q_INIT_RESOURCE(resources);
}

void initWidgetResources()
{
    static std::once_flag once;
    std::call_once(once, registerResources);
}

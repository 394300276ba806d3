/*
 * Binds each key to a lambda through one helper; the window owns the shortcuts, and the server to
 * act on is looked up only when a key is pressed.
 */
#include "app/KeyboardShortcuts.h"

#include "app/MonitorWiring.h"
#include "core/QuelvoVM.h"
#include "gui/windows/MainWindow.h"

#include <QShortcut>

namespace {

template <typename Action>
void addShortcut(TQuelVM &window, const QKeySequence &keys, Action action)
{
    auto *shortcut = new QShortcut(keys, &window);
    // Also while a control of the window (a tile, a button) has the focus.
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &window, action);
}

}  // namespace

// The lambdas hold references, so monitor must stay alive as long as a shortcut can fire.
void addKeyboardShortcuts(TQuelVM &window, MonitorWiring &monitor)
{
    addShortcut(window, QKeySequence(Qt::Key_F5), [&window] {
        if (window.ActiveVM() != nullptr)
            window.ActiveVM()->Poll();
    });
    constexpr int ServerKeys = 9;
    for (int number = 1; number <= ServerKeys; ++number) {
        // Ctrl+3 takes list index 2; a number past the current count does nothing.
        addShortcut(window, QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + number)), [number] {
            if (ServerList != nullptr && number <= ServerList->count())
                ServerList->at(number - 1)->btnClick();
        });
    }
    addShortcut(window, QKeySequence(Qt::CTRL | Qt::Key_Comma),
                [&monitor] { monitor.openPreferences(); });
    addShortcut(window, QKeySequence(Qt::CTRL | Qt::Key_Q), [&monitor] { monitor.quit(); });
}

/*
 * Runs the trayer program as a child process, and works out at which point of a tray icon its
 * state colour can be read.
 */
#include "tests/support/TrayHost.h"

#include <QStandardPaths>

namespace {

constexpr int TrayHeight = 32;  // the icons are drawn at about this size

}  // namespace

QPoint stateColourPoint(const QSize &room)
{
    // The icon is a centred square, so the offset above it counts as well. A room of 32 by 40
    // gives side 32 and offset 4; int(26.24) is 26, so the point is (16, 30). In a room of 40 by
    // 32 the offset is 0 and the point is (20, 26).
    const int side = qMin(room.width(), room.height());
    return {room.width() / 2, (room.height() - side) / 2 + int(side * 0.82)};
}

TrayHost::~TrayHost()
{
    stop();
}

bool TrayHost::start(const QProcessEnvironment &displayEnvironment, QString *error)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (program.isEmpty()) {
        *error = QStringLiteral("trayer is not installed (package trayer)");
        return false;
    }
    return m_process.start(
        program,
        {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
         QStringLiteral("left"), QStringLiteral("--widthtype"), QStringLiteral("request"),
         QStringLiteral("--heighttype"), QStringLiteral("pixel"), QStringLiteral("--height"),
         QString::number(TrayHeight), QStringLiteral("--transparent"), QStringLiteral("false"),
         QStringLiteral("--SetDockType"), QStringLiteral("false")},
        error, displayEnvironment);
}

void TrayHost::stop()
{
    m_process.stop();
}

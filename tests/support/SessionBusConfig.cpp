/*
 * Fills a D-Bus configuration template with the socket folder and one allow rule for each user.
 */
#include "tests/support/SessionBusConfig.h"

namespace {

const char BusConfig[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
%2  </policy>
</busconfig>
)";

}  // namespace

QByteArray sessionBusConfig(const QString &socketFolder, const QStringList &users)
{
    QString allowed;
    for (const QString &user : users)
        allowed += QStringLiteral("    <allow user=\"%1\"/>\n").arg(user);
    // Both values go in through one arg() call, so a "%2" in the folder's name is not taken for a
    // placeholder. Without users, %2 becomes nothing.
    return QString::fromLatin1(BusConfig).arg(socketFolder, allowed).toUtf8();
}

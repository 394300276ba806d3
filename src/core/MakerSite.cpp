#include "core/MakerSite.h"

namespace {

QString &currentHost()
{
    static QString host = QStringLiteral(QUELVO_MAKER_HOST);
    return host;
}

// Over https only: a forged plain-http answer could announce a new version and send the user
// to any page.
QUrl siteUrl(const QString &pathAndQuery)
{
    return QUrl(QStringLiteral("https://") + currentHost() + pathAndQuery);
}

}  // namespace

namespace MakerSite {

QString host()
{
    return currentHost();
}

void setHost(const QString &host)
{
    currentHost() = host;
}

QUrl versionCheckUrl()
{
    return siteUrl(QStringLiteral("/apps/versioncheck.php?app=MyQuelvoVM"));
}

QUrl productPageUrl()
{
    return siteUrl(QStringLiteral("/my-quelvo-vm/"));
}

QUrl donationPageUrl()
{
    return siteUrl(QStringLiteral("/apps/donationsMyQuelvoVM.htm"));
}

}  // namespace MakerSite

#pragma once

#include <QString>
#include <QUrl>

// The maker's web site, reached over https: one host for the version check, the product page
// and the donation page. The host comes from the build (QUELVO_MAKER_HOST) and can be changed
// at run time.
namespace MakerSite {

QString host();
void setHost(const QString &host);

QUrl versionCheckUrl();
QUrl productPageUrl();
QUrl donationPageUrl();

}  // namespace MakerSite

#include "core/StateLook.h"
#include "gui/widgets/WindowsColors.h"
#include "gui/desktop/TrayPicture.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString AppId = QStringLiteral("com.quelvovm.MyQuelvoVM");
// The smallest index of an icon theme that holds pictures of any size.
const QByteArray ThemeIndex = "[Icon Theme]\nName=Hicolor\nDirectories=scalable/status\n\n"
                              "[scalable/status]\nSize=128\nMinSize=1\nMaxSize=256\n"
                              "Context=Status\nType=Scalable\n";

// The colour inside the round picture, below the two white bars.
QColor fillOf(const QImage &image)
{
    return image.pixelColor(image.width() / 2, image.height() * 25 / 32);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

// The tray icon's pictures: one for each state colour, sent to the tray, and installed into
// the icon theme under a name of its own for trays that draw icons by name.
class TrayPictureTest : public QObject {
    Q_OBJECT
private slots:
    void eachStateColourHasANamedPictureInThatColour_data();
    void eachStateColourHasANamedPictureInThatColour();
    void iconNamesItsThemedPictureOnlyWhereTheThemeHasIt();
};

void TrayPictureTest::eachStateColourHasANamedPictureInThatColour_data()
{
    QTest::addColumn<ServerStatus>("status");
    QTest::addColumn<QString>("name");
    QTest::newRow("online") << ServerStatus::Online << AppId + QStringLiteral("-online");
    QTest::newRow("offline") << ServerStatus::Offline << AppId + QStringLiteral("-offline");
    QTest::newRow("panel error") << ServerStatus::PanelError << AppId + QStringLiteral("-trouble");
    QTest::newRow("unreachable") << ServerStatus::Unreachable << AppId + QStringLiteral("-trouble");
    QTest::newRow("nothing known") << ServerStatus::Unknown << AppId + QStringLiteral("-unknown");
    QTest::newRow("paused") << ServerStatus::Paused << AppId + QStringLiteral("-unknown");
}

void TrayPictureTest::eachStateColourHasANamedPictureInThatColour()
{
    QFETCH(ServerStatus, status);
    QFETCH(QString, name);
    const QColor colour = qColorOf(markColor(status));
    QCOMPARE(trayPictureName(colour), name);
    // What the package installs under that name is the picture in that colour.
    QByteArray installed;
    QSet<QString> names;
    for (const auto &[themed, svg] : trayThemePictures()) {
        names.insert(themed);
        if (themed == name)
            installed = svg;
    }
    QCOMPARE(names.size(), 4);
    QCOMPARE(installed, trayPictureSvg(colour));
    QSvgRenderer renderer(installed);
    QVERIFY(renderer.isValid());
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    QCOMPARE(fillOf(image), colour);
}

void TrayPictureTest::iconNamesItsThemedPictureOnlyWhereTheThemeHasIt()
{
    QTemporaryDir icons;
    QVERIFY(icons.isValid());
    QIcon::setThemeSearchPaths({icons.path()});
    QIcon::setThemeName(QStringLiteral("hicolor"));
    const QColor online = qColorOf(markColor(ServerStatus::Online));
    // Not installed: no name, so a tray draws the pictures it is sent.
    QCOMPARE(trayPicture(online).name(), QString());

    const QString folder = icons.filePath(QStringLiteral("hicolor/scalable/status"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFile(icons.filePath(QStringLiteral("hicolor/index.theme")), ThemeIndex));
    for (const auto &[name, svg] : trayThemePictures())
        QVERIFY(writeFile(folder + QLatin1Char('/') + name + QStringLiteral(".svg"), svg));
    QIcon::setThemeSearchPaths({icons.path()});

    const QIcon icon = trayPicture(online);
    QCOMPARE(icon.name(), AppId + QStringLiteral("-online"));
    // The pictures sent along are still its own, in the state's colour, at the sizes asked.
    for (int side : {22, 24, 48}) {
        const QImage drawn = icon.pixmap(QSize(side, side)).toImage();
        QCOMPARE(drawn.size(), QSize(side, side));
        QCOMPARE(fillOf(drawn), online);
    }
    // A colour no state has is no themed picture.
    QCOMPARE(trayPicture(QColor(Qt::blue)).name(), QString());
}

QTEST_MAIN(TrayPictureTest)
#include "tst_tray_picture.moc"

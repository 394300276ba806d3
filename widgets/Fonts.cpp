#include "widgets/Fonts.h"

#include <QStringList>

namespace {

QFont fontFromFamilies(const QStringList &families, int pixelSize)
{
    QFont font;
    font.setFamilies(families);
    // Guides Qt's choice when none of the families is installed.
    font.setStyleHint(QFont::SansSerif);
    // Pixels, not points, keep the text height independent of the screen's DPI setting.
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace

QFont segoeUiFont(int pixelSize)
{
    static const QStringList families{
        QStringLiteral("Segoe UI"), QStringLiteral("Selawik"), QStringLiteral("Liberation Sans"),
        QStringLiteral("Arimo"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans Condensed"),
        QStringLiteral("DejaVu Sans")};
    return fontFromFamilies(families, pixelSize);
}

QFont tahomaFont(int pixelSize)
{
    static const QStringList families{
        QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
        QStringLiteral("Arial"), QStringLiteral("DejaVu Sans Condensed"),
        QStringLiteral("DejaVu Sans")};
    return fontFromFamilies(families, pixelSize);
}

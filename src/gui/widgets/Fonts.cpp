#include "gui/widgets/Fonts.h"

#include <QFontMetricsF>
#include <QStringList>

namespace {

// A caption is made at most this many pixels smaller than designed; smaller still is hard to
// read.
constexpr int SmallestFitReduction = 3;

QFont fontFromFamilies(const QStringList &families, int pixelSize)
{
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace

QFont segoeUiFont(int pixelSize)
{
    static const QStringList families{
        QStringLiteral("Segoe UI"),        QStringLiteral("Selawik"),
        QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
        QStringLiteral("Arial"),           QStringLiteral("DejaVu Sans Condensed"),
        QStringLiteral("DejaVu Sans")};
    return fontFromFamilies(families, pixelSize);
}

QFont tahomaFont(int pixelSize)
{
    static const QStringList families{QStringLiteral("Tahoma"),
                                      QStringLiteral("Liberation Sans"),
                                      QStringLiteral("Arimo"),
                                      QStringLiteral("Arial"),
                                      QStringLiteral("DejaVu Sans Condensed"),
                                      QStringLiteral("DejaVu Sans")};
    return fontFromFamilies(families, pixelSize);
}

QFont fontToFit(const QFont &design, const QList<CaptionRoom> &captions)
{
    const auto fits = [&captions](const QFont &font) {
        const QFontMetricsF metrics(font);
        for (const CaptionRoom &caption : captions) {
            if (metrics.horizontalAdvance(caption.text) > caption.width)
                return false;
        }
        return true;
    };
    if (fits(design))
        return design;
    const int size = design.pixelSize();
    QFont narrower = design;
    // At each height the normal width, then semi-condensed; the designed height first, so that
    // a caption keeps the look of its neighbours where it can.
    for (int pixels = size; pixels >= size - SmallestFitReduction && pixels > 0; --pixels) {
        narrower.setPixelSize(pixels);
        for (const int stretch : {int(QFont::Unstretched), int(QFont::SemiCondensed)}) {
            if (pixels == size && stretch == QFont::Unstretched)
                continue;  // the design, tried above
            narrower.setStretch(stretch);
            if (fits(narrower))
                return narrower;
        }
    }
    return narrower;
}

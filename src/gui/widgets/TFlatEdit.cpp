#include "gui/widgets/TFlatEdit.h"

#include "gui/widgets/Fonts.h"
#include "gui/widgets/WindowsColors.h"

#include <QPalette>

namespace {

constexpr int FontPixels = 11;

}  // namespace

TFlatEdit::TFlatEdit(QWidget *parent) : QLineEdit(parent)
{
    setReadOnly(true);
    setFrame(false);
    // Not a tab stop, but a click still focuses it so the text can be selected and copied.
    setFocusPolicy(Qt::ClickFocus);
    setFont(tahomaFont(FontPixels));
    setAutoFillBackground(true);
    setFlatColors(Colors::FlatEdit, Colors::Gray);
}

void TFlatEdit::setFlatColors(const QColor &background, const QColor &text)
{
    QPalette colors = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colors.setColor(group, QPalette::Base, background);
        colors.setColor(group, QPalette::Window, background);
        colors.setColor(group, QPalette::Text, text);
    }
    setPalette(colors);
}

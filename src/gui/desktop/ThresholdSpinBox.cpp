/*
 * Puts two named choices below the percentages of a spin box, so one integer from -1 to 100
 * carries both the mode and the number. setItem and item convert between that integer and a
 * threshold item, while textFromValue, validate and valueFromText let the same choices be read and
 * typed as words.
 */
#include "gui/desktop/ThresholdSpinBox.h"

namespace {

// The spin box's values: -1 the default, 0 off, then the percentages.
constexpr int DefaultValue = -1;
constexpr int OffValue = 0;

const QString DefaultText = QStringLiteral("default");
const QString OffText = QStringLiteral("off");

}  // namespace

ThresholdSpinBox::ThresholdSpinBox(QWidget *parent) : QSpinBox(parent)
{
    setRange(DefaultValue, 100);
    setValue(DefaultValue);
}

ThresholdOverride::Item ThresholdSpinBox::item() const
{
    if (value() == DefaultValue)
        return {ThresholdOverride::Mode::Inherit, 0};
    if (value() == OffValue)
        return {ThresholdOverride::Mode::Off, 0};
    return {ThresholdOverride::Mode::Percent, value()};
}

void ThresholdSpinBox::setItem(const ThresholdOverride::Item &item)
{
    switch (item.mode) {
    case ThresholdOverride::Mode::Inherit:
        setValue(DefaultValue);
        break;
    case ThresholdOverride::Mode::Off:
        setValue(OffValue);
        break;
    case ThresholdOverride::Mode::Percent:
        // Clamped to 1 at the bottom because 0 and -1 mean other modes here: a percent of 0 shows
        // as 1, not as off.
        setValue(qBound(1, item.percent, 100));
        break;
    }
}

QString ThresholdSpinBox::textFromValue(int value) const
{
    if (value == DefaultValue)
        return DefaultText;
    if (value == OffValue)
        return OffText;
    return QStringLiteral("%1 %").arg(value);
}

int ThresholdSpinBox::valueFromText(const QString &text) const
{
    const QString typed = text.trimmed();
    // A beginning is enough, in either case: "d" gives default and "OF" gives off. Every string
    // starts with an empty one, hence the second test.
    if (DefaultText.startsWith(typed, Qt::CaseInsensitive) && !typed.isEmpty())
        return DefaultValue;
    if (OffText.startsWith(typed, Qt::CaseInsensitive) && !typed.isEmpty())
        return OffValue;
    QString digits = typed;
    digits.remove(QLatin1Char('%'));
    return digits.trimmed().toInt();
}

QValidator::State ThresholdSpinBox::validate(QString &text, int &) const
{
    const QString typed = text.trimmed();
    if (typed.isEmpty())
        return QValidator::Intermediate;
    if (typed.compare(DefaultText, Qt::CaseInsensitive) == 0
        || typed.compare(OffText, Qt::CaseInsensitive) == 0)
        return QValidator::Acceptable;
    // An unfinished word must stay Intermediate, or the user could not type past its first letter.
    if (DefaultText.startsWith(typed, Qt::CaseInsensitive)
        || OffText.startsWith(typed, Qt::CaseInsensitive))
        return QValidator::Intermediate;
    QString digits = typed;
    digits.remove(QLatin1Char('%'));
    bool ok = false;
    const int number = digits.trimmed().toInt(&ok);
    if (!ok || number > 100)
        return QValidator::Invalid;
    // "0" is no percentage, so it stays Intermediate.
    return number >= 1 ? QValidator::Acceptable : QValidator::Intermediate;
}

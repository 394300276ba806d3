/*
 * Holds the desktop preferences as one array of QVariants indexed by Item, with a parallel table,
 * Rules, that gives each item its key in the INI file, its type, its default and its range. The
 * constructor fills the array with the defaults, then read() replaces those for which checked()
 * accepts the stored value. The setters change only the array, bounding numbers on the way in;
 * nothing reaches the disk until save() writes the whole array. Usage thresholds take one more
 * step, through ThresholdItems, which leads from a UsageKind to its item.
 */
#include "storage/settings/DesktopPreferences.h"

#include <QDir>
#include <QSettings>

const QString DesktopPreferences::FileName = QStringLiteral("Preferences.ini");

namespace {

// One line per preference: its key in the file, its default and, for numbers, its range.
struct ItemRule {
    const char *key;
    QMetaType::Type type;
    int defaultValue;  // a number, or 0/1 for a yes/no item
    // Both ends are allowed values. checked() applies them to numbers only, so the ranges in the
    // yes/no and text rows have no effect.
    int lowest;
    int highest;
    const char *defaultText = "";  // of a text item
};

// A row is found by its Item value, so the rows must stand in the order of the enum. A new item
// needs its row at the same place, or the items after it would read and write each other's keys.
constexpr ItemRule Rules[DesktopPreferences::ItemCount] = {
    {"StartMonitoringAtLaunch", QMetaType::Bool, 0, 0, 1},
    {"KeepRunningInTray", QMetaType::Bool, 0, 0, 1},
    {"NotifyOnStateChange", QMetaType::Bool, 1, 0, 1},
    {"FailedPollsBeforeDown", QMetaType::Int, 2, DesktopPreferences::FewestFailedPolls,
     DesktopPreferences::MostFailedPolls},
    {"BackOffWhileDown", QMetaType::Bool, 0, 0, 1},
    {"DiskThreshold", QMetaType::Int, 90, 0, DesktopPreferences::HighestThreshold},
    {"MemoryThreshold", QMetaType::Int, 95, 0, DesktopPreferences::HighestThreshold},
    {"BandwidthThreshold", QMetaType::Int, 90, 0, DesktopPreferences::HighestThreshold},
    {"PowerFollowUpMinutes", QMetaType::Int, 5, DesktopPreferences::FewestFollowUpMinutes,
     DesktopPreferences::MostFollowUpMinutes},
    {"CertificateWarningDays", QMetaType::Int, 14, 0,
     DesktopPreferences::MostCertificateWarningDays},
    {"ServeMetrics", QMetaType::Bool, 0, 0, 1},
    {"MetricsAddress", QMetaType::QString, 0, 0, 0, "127.0.0.1:9787"},
    {"MetricsTokenFile", QMetaType::QString, 0, 0, 0},
};

// Indexed by the numeric value of a UsageKind, so the order must follow that enum; otherwise one
// kind's percentage would be stored under another's key.
constexpr DesktopPreferences::Item ThresholdItems[3] = {DesktopPreferences::DiskThreshold,
                                                        DesktopPreferences::MemoryThreshold,
                                                        DesktopPreferences::BandwidthThreshold};

QVariant defaultOf(const ItemRule &rule)
{
    // A real bool is written to the file as "true" or "false", the two words checked() accepts.
    // The plain number 1 would be written as "1" and refused at the next start.
    if (rule.type == QMetaType::Bool)
        return QVariant(rule.defaultValue != 0);
    if (rule.type == QMetaType::QString)
        return QVariant(QString::fromLatin1(rule.defaultText));
    return QVariant(rule.defaultValue);
}

// A stored value as the item's type, or nothing when it is not one of the item's values. Only
// "true" and "false" are yes and no: a hand-edited "maybe" must not switch anything on.
QVariant checked(const ItemRule &rule, const QVariant &stored)
{
    const QString text = stored.toString().trimmed();
    if (rule.type == QMetaType::Bool) {
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return QVariant(true);
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return QVariant(false);
        return {};
    }
    // Text is checked where it is used (an address that cannot be served is told then).
    if (rule.type == QMetaType::QString)
        return QVariant(text);
    bool ok = false;
    const int number = text.toInt(&ok);
    // For DiskThreshold (0 to 100) "100" is taken, while "101", "-1" and "90%" give nothing, so
    // the default of 90 stays. A number missing from the file arrives as empty text and fails
    // toInt() in the same way.
    if (!ok || number < rule.lowest || number > rule.highest)
        return {};
    return QVariant(number);
}

}  // namespace

DesktopPreferences::DesktopPreferences(const QString &folder)
    : m_path(QDir(folder).filePath(FileName))
{
    // The defaults go in first because read() returns early without a usable file and passes over
    // values it cannot accept.
    for (int item = 0; item < ItemCount; ++item)
        m_values[size_t(item)] = defaultOf(Rules[item]);
    read();
}

void DesktopPreferences::read()
{
    if (!QFileInfo::exists(m_path))
        return;
    QSettings file(m_path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError) {
        m_readProblem = QStringLiteral("The preferences in \"%1\" could not be read; the "
                                       "defaults are used until they are saved again.")
                            .arg(QDir::toNativeSeparators(m_path));
        return;
    }
    for (int item = 0; item < ItemCount; ++item) {
        const QVariant value = checked(Rules[item], file.value(QLatin1String(Rules[item].key)));
        if (value.isValid())
            m_values[size_t(item)] = value;
    }
}

// Stores the value unchecked, so each public setter has to bring it into the item's range first.
void DesktopPreferences::set(Item item, const QVariant &value)
{
    m_values[size_t(item)] = value;
}

bool DesktopPreferences::startMonitoringAtLaunch() const
{
    return m_values[StartMonitoringAtLaunch].toBool();
}

bool DesktopPreferences::keepRunningInTray() const
{
    return m_values[KeepRunningInTray].toBool();
}

bool DesktopPreferences::notifyOnStateChange() const
{
    return m_values[NotifyOnStateChange].toBool();
}

int DesktopPreferences::failedPollsBeforeDown() const
{
    return m_values[FailedPollsBeforeDown].toInt();
}

int DesktopPreferences::certificateWarningDays() const
{
    return m_values[CertificateWarningDays].toInt();
}

// The bounds match the item's row in Rules, so a saved number is accepted when it is read back: -5
// is kept as 0 and 400 as 365.
void DesktopPreferences::setCertificateWarningDays(int days)
{
    set(CertificateWarningDays, qBound(0, days, MostCertificateWarningDays));
}

void DesktopPreferences::setStartMonitoringAtLaunch(bool on)
{
    set(StartMonitoringAtLaunch, on);
}

void DesktopPreferences::setKeepRunningInTray(bool on)
{
    set(KeepRunningInTray, on);
}

void DesktopPreferences::setNotifyOnStateChange(bool on)
{
    set(NotifyOnStateChange, on);
}

bool DesktopPreferences::backOffWhileDown() const
{
    return m_values[BackOffWhileDown].toBool();
}

void DesktopPreferences::setBackOffWhileDown(bool on)
{
    set(BackOffWhileDown, on);
}

// Taken from the table, not from an object, so it stays 2 whatever the user has chosen.
int DesktopPreferences::defaultFailedPollsBeforeDown()
{
    return Rules[FailedPollsBeforeDown].defaultValue;
}

// 0 becomes 1 and 250 becomes 99.
void DesktopPreferences::setFailedPollsBeforeDown(int polls)
{
    set(FailedPollsBeforeDown, qBound(FewestFailedPolls, polls, MostFailedPolls));
}

bool DesktopPreferences::serveMetrics() const
{
    return m_values[ServeMetrics].toBool();
}

QString DesktopPreferences::metricsAddress() const
{
    return m_values[MetricsAddress].toString();
}

QString DesktopPreferences::metricsTokenFile() const
{
    return m_values[MetricsTokenFile].toString();
}

void DesktopPreferences::setServeMetrics(bool on)
{
    set(ServeMetrics, on);
}

// Trimmed as checked() trims it, so the value in memory is the one the next start reads. Whether
// it is a usable address is not tested here.
void DesktopPreferences::setMetricsAddress(const QString &address)
{
    set(MetricsAddress, address.trimmed());
}

void DesktopPreferences::setMetricsTokenFile(const QString &path)
{
    set(MetricsTokenFile, path.trimmed());
}

bool DesktopPreferences::save(QString *error) const
{
    QSettings file(m_path, QSettings::IniFormat);
    // Every item is written, also those still at their default, so a later change of a default in
    // Rules does not reach a user whose file was saved before.
    for (int item = 0; item < ItemCount; ++item)
        file.setValue(QLatin1String(Rules[item].key), m_values[size_t(item)]);
    // setValue() changes only what QSettings holds in memory. sync() writes it now, so the status
    // asked for next covers this write.
    file.sync();
    // A format error is the old file's, read before writing; only access errors are the save's.
    if (file.status() != QSettings::AccessError)
        return true;
    *error = QStringLiteral("The preferences could not be saved to \"%1\". Check that the "
                            "folder exists and that you may write to it.")
                 .arg(QDir::toNativeSeparators(m_path));
    return false;
}

UsageThresholds DesktopPreferences::usageThresholds() const
{
    UsageThresholds thresholds;
    for (const UsageKind kind : AllUsageKinds) {
        const int percent = m_values[ThresholdItems[size_t(kind)]].toInt();
        // 0 is how the file says "switched off"; outside this class that is a threshold without a
        // value.
        thresholds.set(kind, percent > 0 ? std::optional<int>(percent) : std::nullopt);
    }
    return thresholds;
}

// Gives 90, 95 and 90 from the table, in the order of ThresholdItems, without looking at the
// user's choices.
UsageThresholds DesktopPreferences::defaultUsageThresholds()
{
    UsageThresholds thresholds;
    for (const UsageKind kind : AllUsageKinds)
        thresholds.set(kind, Rules[ThresholdItems[size_t(kind)]].defaultValue);
    return thresholds;
}

void DesktopPreferences::setUsageThresholds(const UsageThresholds &thresholds)
{
    for (const UsageKind kind : AllUsageKinds) {
        // An absent threshold is stored as 0. One that is present is held to at least 1, since a 0
        // would read back as switched off: 0 becomes 1 and 150 becomes 100.
        const std::optional<int> percent = thresholds.of(kind);
        set(ThresholdItems[size_t(kind)], percent ? qBound(1, *percent, HighestThreshold) : 0);
    }
}

int DesktopPreferences::powerFollowUpMinutes() const
{
    return m_values[PowerFollowUpMinutes].toInt();
}

void DesktopPreferences::setPowerFollowUpMinutes(int minutes)
{
    set(PowerFollowUpMinutes, qBound(FewestFollowUpMinutes, minutes, MostFollowUpMinutes));
}

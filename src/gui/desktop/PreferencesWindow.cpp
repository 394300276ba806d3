/*
 * Shows the desktop preferences in a dialog of fixed width and writes them back on OK. The
 * controls are created first, then filled from the preferences, and the window is measured last,
 * since its height follows from the rows it holds. Edits live in the controls alone until accept
 * puts them on a copy of the preferences, has that checked and saved, and only then assigns it to
 * the caller's object and emits the saved signal. Rows are appended to one options layout, so the
 * order of the build calls is the order on the screen.
 */
#include "gui/desktop/PreferencesWindow.h"

#include "metrics/EndpointSettings.h"
#include "storage/settings/DesktopPreferences.h"
#include "gui/widgets/Dialogs.h"
#include "gui/widgets/Fonts.h"
#include "gui/widgets/TrkGlassButton.h"
#include "gui/widgets/TrkVistaPanel.h"
#include "gui/widgets/TXiPanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Used for the window's title, the label in the top bar and the message boxes of accept.
const QString WindowTitle = QStringLiteral("Preferences");

// fitSize holds the window to this width and works out only the height, so a longer caption does
// not widen the window.
constexpr int WindowWidth = 420;
constexpr int TopBarHeight = 29;
constexpr int BodyMargin = 12;
constexpr int ItemSpacing = 8;
constexpr QSize ButtonSize(70, 24);

// The look of the program's other windows: the gradient top bar and the silver panel.
const QColor clGray(128, 128, 128);
const QColor clTeal(0, 128, 128);
const QColor TopBarColor3(223, 223, 255);
const QColor NoteColor(128, 0, 0);

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // By default a QLabel guesses the format and would render text that looks like markup as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QCheckBox *optionBox(const QString &text, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setFont(segoeUiFont(13));
    box->setAccessibleName(text);
    return box;
}

TrkGlassButton *windowButton(const QString &text, QWidget *parent)
{
    auto *button = new TrkGlassButton(parent);
    button->setText(text);
    button->setFont(segoeUiFont(12));
    button->setImageIndex(-1);
    button->setTextCentered(true);
    button->setFixedSize(ButtonSize);
    button->setAccessibleName(text);
    // Cancel has to be able to take the focus, by Tab as well as by click: keyPressEvent compares
    // it with the focus widget to decide what Enter does.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

}  // namespace

// Holds a reference to the caller's preferences, which must therefore outlive the window. The
// controls are filled only here, so a change made to the preferences elsewhere while the window is
// open does not show in it.
PreferencesWindow::PreferencesWindow(DesktopPreferences &preferences, bool trayAvailable,
                                     QWidget *parent)
    : QDialog(parent),
      m_preferences(preferences)
{
    setWindowTitle(WindowTitle);
    setFont(tahomaFont(11));
    // Has to come before the values: it creates the controls, sets their ranges and connects the
    // toggles that the calls below set off.
    buildControls(trayAvailable);

    startMonitoringBox->setChecked(preferences.startMonitoringAtLaunch());
    keepInTrayBox->setChecked(preferences.keepRunningInTray());
    notifyBox->setChecked(preferences.notifyOnStateChange());
    // A spin box clamps what it is given to its range, so a stored number outside it shows as the
    // nearest end, and OK then saves that end.
    failedPollsBox->setValue(preferences.failedPollsBeforeDown());
    backOffBox->setChecked(preferences.backOffWhileDown());
    const UsageThresholds thresholds = preferences.usageThresholds();
    const UsageThresholds defaults = DesktopPreferences::defaultUsageThresholds();
    for (const UsageKind kind : AllUsageKinds) {
        // Takes the first value there is: a threshold of 75 shows 75, one switched off with a
        // default of 85 shows 85, and 90 steps in when the default has no value either.
        const size_t i = size_t(kind);
        // A threshold switched off shows the default, ready to be switched on again.
        thresholdSpins[i]->setValue(thresholds.of(kind).value_or(defaults.of(kind).value_or(90)));
        thresholdBoxes[i]->setChecked(thresholds.of(kind).has_value());
        // Set directly as well, because toggled comes only with a change: a new box is already
        // unchecked, so unchecking it sends nothing and the spin box would stay enabled.
        thresholdSpins[i]->setEnabled(thresholds.of(kind).has_value());
    }
    followUpBox->setValue(preferences.powerFollowUpMinutes());
    certificateDaysBox->setValue(preferences.certificateWarningDays());
    serveMetricsBox->setChecked(preferences.serveMetrics());
    metricsAddressEdit->setText(preferences.metricsAddress());
    metricsTokenEdit->setText(preferences.metricsTokenFile());
    fitSize();
}

// Puts the top bar above the body panel, and in the body the options, a stretch and the buttons.
// The two helpers for usage and metrics are called in the middle, where their rows belong, and
// need body and m_options to exist by then.
void PreferencesWindow::buildControls(bool trayAvailable)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    topBar = new TrkVistaPanel(this);
    topBar->setColors(Qt::white, clGray, TopBarColor3, clTeal, clGray);
    topBar->setFixedHeight(TopBarHeight);
    auto *barLayout = new QHBoxLayout(topBar);
    barLayout->setContentsMargins(BodyMargin, 0, BodyMargin, 0);
    titleLabel = plainLabel(WindowTitle, topBar);
    titleLabel->setFont(segoeUiFont(16));
    QPalette titlePalette = titleLabel->palette();
    titlePalette.setColor(QPalette::WindowText, Qt::white);
    titleLabel->setPalette(titlePalette);
    barLayout->addWidget(titleLabel);
    outer->addWidget(topBar);

    body = new TXiPanel(this);
    body->setColorScheme(TXiPanel::csSilver);
    outer->addWidget(body, 1);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(BodyMargin, BodyMargin, BodyMargin, BodyMargin);
    bodyLayout->setSpacing(ItemSpacing);

    // The options have a layout of their own, so that addOption can append to it later and still
    // land above the stretch and the buttons.
    m_options = new QVBoxLayout;
    m_options->setSpacing(ItemSpacing);
    bodyLayout->addLayout(m_options);

    startMonitoringBox =
        optionBox(QStringLiteral("Start monitoring when the program starts"), body);
    m_options->addWidget(startMonitoringBox);

    keepInTrayBox =
        optionBox(QStringLiteral("Keep running in the tray when the window is closed"), body);
    m_options->addWidget(keepInTrayBox);
    noTrayLabel = plainLabel(QStringLiteral("This desktop has no system tray, so closing the "
                                            "window always ends the program."),
                             body);
    // Wrapping makes the label's height depend on its width, which is why fitSize asks for a
    // height at a given width.
    noTrayLabel->setWordWrap(true);
    QPalette notePalette = noTrayLabel->palette();
    notePalette.setColor(QPalette::WindowText, NoteColor);
    noTrayLabel->setPalette(notePalette);
    noTrayLabel->setAccessibleName(noTrayLabel->text());
    m_options->addWidget(noTrayLabel);
    // Disabled, but it still gets the stored value and accept saves it again, so the choice is
    // kept through a session on a desktop without a tray.
    keepInTrayBox->setEnabled(trayAvailable);
    // A hidden widget takes no room in a layout, so with a tray the window comes out shorter by
    // this note.
    noTrayLabel->setVisible(!trayAvailable);
    if (!trayAvailable)
        keepInTrayBox->setAccessibleDescription(noTrayLabel->text());

    notifyBox = optionBox(QStringLiteral("Notify when a server goes down or comes back"), body);
    m_options->addWidget(notifyBox);

    auto *pollsRow = new QHBoxLayout;
    failedPollsLabel =
        plainLabel(QStringLiteral("Failed polls before a server counts as down:"), body);
    failedPollsLabel->setFont(segoeUiFont(13));
    failedPollsBox = new QSpinBox(body);
    failedPollsBox->setRange(DesktopPreferences::FewestFailedPolls,
                             DesktopPreferences::MostFailedPolls);
    failedPollsBox->setAccessibleName(failedPollsLabel->text());
    failedPollsLabel->setBuddy(failedPollsBox);
    pollsRow->addWidget(failedPollsLabel);
    pollsRow->addWidget(failedPollsBox);
    pollsRow->addStretch(1);
    m_options->addLayout(pollsRow);
    buildUsageControls();
    buildMetricsControls();

    auto *certificateRow = new QHBoxLayout;
    certificateDaysLabel =
        plainLabel(QStringLiteral("Warn of a panel certificate's end, days ahead:"), body);
    certificateDaysLabel->setFont(segoeUiFont(13));
    certificateDaysBox = new QSpinBox(body);
    certificateDaysBox->setRange(0, DesktopPreferences::MostCertificateWarningDays);
    // The special text replaces the lowest value of the range, here 0: the box reads "never" at 0
    // and shows the number from 1 up.
    certificateDaysBox->setSpecialValueText(QStringLiteral("never"));
    certificateDaysBox->setAccessibleName(certificateDaysLabel->text());
    certificateDaysLabel->setBuddy(certificateDaysBox);
    certificateRow->addWidget(certificateDaysLabel);
    certificateRow->addWidget(certificateDaysBox);
    certificateRow->addStretch(1);
    m_options->addLayout(certificateRow);

    backOffBox = optionBox(QStringLiteral("Poll less often while a server is down"), body);
    m_options->addWidget(backOffBox);

    bodyLayout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    okButton = windowButton(QStringLiteral("OK"), body);
    cancelButton = windowButton(QStringLiteral("Cancel"), body);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    bodyLayout->addLayout(buttons);

    // A click ends in the same accept and reject that keyPressEvent calls for Enter.
    connect(okButton, &QAbstractButton::clicked, this, &PreferencesWindow::accept);
    connect(cancelButton, &QAbstractButton::clicked, this, &PreferencesWindow::reject);
}

void PreferencesWindow::buildUsageControls()
{
    thresholdsLabel = plainLabel(QStringLiteral("Notify when a server's usage reaches:"), body);
    thresholdsLabel->setFont(segoeUiFont(13));
    thresholdsLabel->setAccessibleName(thresholdsLabel->text());
    m_options->addWidget(thresholdsLabel);
    // One row per kind, indented under the caption: a threshold switched off keeps its
    // percentage greyed, ready to be switched on again.
    auto *rows = new QGridLayout;
    rows->setContentsMargins(2 * ItemSpacing, 0, 0, 0);
    rows->setHorizontalSpacing(ItemSpacing);
    // The captions and both control arrays are indexed by the number of the UsageKind, so their
    // order must match the enum's, and a kind numbered 3 or higher would need longer arrays.
    const std::array<QString, 3> captions{QStringLiteral("Disk space"), QStringLiteral("Memory"),
                                          QStringLiteral("Bandwidth")};
    for (const UsageKind kind : AllUsageKinds) {
        const size_t i = size_t(kind);
        thresholdBoxes[i] = optionBox(captions[i], body);
        thresholdSpins[i] = new QSpinBox(body);
        // Starts at 1 because "off" is not a number here: the check box beside it says that.
        thresholdSpins[i]->setRange(1, DesktopPreferences::HighestThreshold);
        thresholdSpins[i]->setSuffix(QStringLiteral(" %"));
        thresholdSpins[i]->setAccessibleName(
            QStringLiteral("%1 threshold in percent").arg(captions[i]));
        connect(thresholdBoxes[i], &QCheckBox::toggled, thresholdSpins[i], &QWidget::setEnabled);
        rows->addWidget(thresholdBoxes[i], int(i), 0);
        rows->addWidget(thresholdSpins[i], int(i), 1);
    }
    // The empty third column takes the spare width, which keeps the spin boxes close to their
    // check boxes.
    rows->setColumnStretch(2, 1);
    m_options->addLayout(rows);

    auto *followUpRow = new QHBoxLayout;
    followUpLabel =
        plainLabel(QStringLiteral("After a boot, say it is not online yet after:"), body);
    followUpLabel->setFont(segoeUiFont(13));
    followUpBox = new QSpinBox(body);
    followUpBox->setRange(DesktopPreferences::FewestFollowUpMinutes,
                          DesktopPreferences::MostFollowUpMinutes);
    followUpBox->setSuffix(QStringLiteral(" min"));
    followUpBox->setAccessibleName(followUpLabel->text());
    followUpLabel->setBuddy(followUpBox);
    followUpRow->addWidget(followUpLabel);
    followUpRow->addWidget(followUpBox);
    followUpRow->addStretch(1);
    m_options->addLayout(followUpRow);
}

// Adds the check box and two indented rows, whose labels and fields can be used only while the box
// is ticked.
void PreferencesWindow::buildMetricsControls()
{
    serveMetricsBox = optionBox(QStringLiteral("Serve metrics for Prometheus"), body);
    m_options->addWidget(serveMetricsBox);
    // The label and the edit are references to pointers, so each call fills in the window's own
    // members, which the code below and accept then use.
    const auto addRow = [this](const QString &caption, QLabel *&label, QLineEdit *&edit) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(20, 0, 0, 0);
        label = plainLabel(caption, body);
        label->setFont(segoeUiFont(13));
        edit = new QLineEdit(body);
        edit->setAccessibleName(caption);
        label->setBuddy(edit);
        row->addWidget(label);
        row->addWidget(edit, 1);
        m_options->addLayout(row);
    };
    addRow(QStringLiteral("Address:"), metricsAddressLabel, metricsAddressEdit);
    // A placeholder is seen only while the field is empty and is not part of its text, so a field
    // left alone gives accept an empty string, not this address.
    metricsAddressEdit->setPlaceholderText(QStringLiteral("127.0.0.1:9787"));
    addRow(QStringLiteral("Token file:"), metricsTokenLabel, metricsTokenEdit);
    metricsTokenEdit->setPlaceholderText(QStringLiteral("none (loopback only)"));
    const auto follow = [this](bool on) {
        for (QWidget *control :
             {static_cast<QWidget *>(metricsAddressLabel),
              static_cast<QWidget *>(metricsAddressEdit), static_cast<QWidget *>(metricsTokenLabel),
              static_cast<QWidget *>(metricsTokenEdit)})
            control->setEnabled(on);
    };
    connect(serveMetricsBox, &QCheckBox::toggled, this, follow);
    // The new box is unchecked and sends no toggled signal for that, so the matching state of the
    // rows is set by hand. If the constructor ticks the box later, the connection enables them.
    follow(false);
}

// The body becomes the parent and so the owner: the option is deleted with the window. As the
// window's size is fixed, it would not grow by itself and has to be measured again.
void PreferencesWindow::addOption(QWidget *option)
{
    option->setParent(body);
    m_options->addWidget(option);
    fitSize();
}

void PreferencesWindow::fitSize()
{
    // Measured as the window will be shown: the style may change a control's size when it
    // polishes it, and the wrapped note needs the height of its lines at the window's width.
    // The window's layout keeps the body's last size until the body says it has changed.
    ensurePolished();
    body->layout()->invalidate();
    body->updateGeometry();
    layout()->invalidate();
    // While the wrapped note is shown, the layout's height depends on its width and is asked for
    // at WindowWidth. When nothing in the layout depends on the width, the plain size hint will
    // do.
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(WindowWidth)
                                                     : layout()->totalSizeHint().height();
    setFixedSize(WindowWidth, height);
}

void PreferencesWindow::accept()
{
    // Works on a copy, so that the early returns below leave m_preferences as it was, and a
    // preference without a control in this window keeps its value.
    DesktopPreferences edited = m_preferences;
    edited.setStartMonitoringAtLaunch(startMonitoringBox->isChecked());
    edited.setKeepRunningInTray(keepInTrayBox->isChecked());
    edited.setNotifyOnStateChange(notifyBox->isChecked());
    edited.setFailedPollsBeforeDown(failedPollsBox->value());
    edited.setBackOffWhileDown(backOffBox->isChecked());
    UsageThresholds thresholds;
    for (const UsageKind kind : AllUsageKinds) {
        const size_t i = size_t(kind);
        // The check box decides: ticked at 85 it stores 85, unticked at 85 it stores no value. The
        // greyed percentage is then dropped, and the next window shows the default in its place.
        thresholds.set(kind, thresholdBoxes[i]->isChecked()
                                 ? std::optional<int>(thresholdSpins[i]->value())
                                 : std::nullopt);
    }
    edited.setUsageThresholds(thresholds);
    edited.setPowerFollowUpMinutes(followUpBox->value());
    edited.setCertificateWarningDays(certificateDaysBox->value());
    edited.setServeMetrics(serveMetricsBox->isChecked());
    edited.setMetricsAddress(metricsAddressEdit->text());
    edited.setMetricsTokenFile(metricsTokenEdit->text());
    QString error;
    // An address or token file that cannot be used is told now, not after the window closed.
    MetricsEndpointOptions options;
    // Checked only when metrics are to be served, so an unusable address does not hold the window
    // open while the box is unticked. The values are read back from the copy, which makes the
    // check judge what would be saved. The options filled in are not used further: only the result
    // and the error text count.
    if (edited.serveMetrics()
        && !endpointOptionsFrom(edited.metricsAddress(), edited.metricsTokenFile(), &options,
                                &error)) {
        Dialogs::showMessage(this, WindowTitle, error);
        return;
    }
    if (!edited.save(&error)) {
        Dialogs::showMessage(this, WindowTitle, error);
        return;
    }
    // Reached only once the file is written. The caller's object is updated before the signal goes
    // out, so a slot called directly by it already reads the new values there, and the dialog
    // closes last.
    m_preferences = edited;
    emit saved();
    QDialog::accept();
}

void PreferencesWindow::keyPressEvent(QKeyEvent *event)
{
    // The glass buttons are no push buttons, so Enter is handled here: it does what the
    // focused button does, and otherwise what OK does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Only Cancel is told apart: with the focus in a field, on a check box or on OK itself,
        // Enter accepts.
        if (focusWidget() == cancelButton)
            reject();
        else
            accept();
        return;
    }
    // Other keys keep their usual meaning, such as Escape, which QDialog turns into reject.
    QDialog::keyPressEvent(event);
}

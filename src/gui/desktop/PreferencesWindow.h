#pragma once

#include <QDialog>

#include <array>

class DesktopPreferences;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QVBoxLayout;
class TrkGlassButton;
class TrkVistaPanel;
class TXiPanel;

// The "Preferences" window: the desktop side's preferences, shown from a DesktopPreferences
// and written back to it and its file by OK. Cancel, Escape and the close box change nothing.
// Without a system tray, keeping the program in the tray is disabled and a line says why.
class PreferencesWindow : public QDialog {
    Q_OBJECT
public:
    PreferencesWindow(DesktopPreferences &preferences, bool trayAvailable,
                      QWidget *parent = nullptr);

    // One more item of another kind (starting at login, say) below the others. The window
    // grows to fit it; saving it is up to its owner.
    void addOption(QWidget *option);

    TrkVistaPanel *topBar = nullptr;
    QLabel *titleLabel = nullptr;
    TXiPanel *body = nullptr;
    QCheckBox *startMonitoringBox = nullptr;
    QCheckBox *keepInTrayBox = nullptr;
    QLabel *noTrayLabel = nullptr;
    QCheckBox *notifyBox = nullptr;
    QLabel *failedPollsLabel = nullptr;
    QSpinBox *failedPollsBox = nullptr;
    QCheckBox *backOffBox = nullptr;
    QLabel *thresholdsLabel = nullptr;
    // Disk, memory, bandwidth: whether a threshold is in force, and its percentage.
    std::array<QCheckBox *, 3> thresholdBoxes{};
    std::array<QSpinBox *, 3> thresholdSpins{};
    QLabel *followUpLabel = nullptr;
    QSpinBox *followUpBox = nullptr;
    QLabel *certificateDaysLabel = nullptr;
    QSpinBox *certificateDaysBox = nullptr;
    QCheckBox *serveMetricsBox = nullptr;
    QLabel *metricsAddressLabel = nullptr;
    QLineEdit *metricsAddressEdit = nullptr;
    QLabel *metricsTokenLabel = nullptr;
    QLineEdit *metricsTokenEdit = nullptr;
    TrkGlassButton *okButton = nullptr;
    TrkGlassButton *cancelButton = nullptr;

public slots:
    // Writes the preferences and closes; when the file cannot be written, or metrics are to be
    // served at an address or with a token file that cannot be used, the user is told and the
    // window stays open with everything as typed.
    void accept() override;

signals:
    void saved();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildControls(bool trayAvailable);
    void buildUsageControls();
    void buildMetricsControls();
    void fitSize();

    DesktopPreferences &m_preferences;
    QVBoxLayout *m_options = nullptr;
};

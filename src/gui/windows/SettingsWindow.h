#pragma once

#include <QDialog>
#include <QPointer>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class SettingsHost;
class TQuelvoVM;
class TXiPanel;
class TrkGlassButton;
class TrkVistaPanel;

// The server settings window: adds, deletes and edits the entries of ServerList. It pauses
// monitoring while open; closing it writes "Servers.xml", has the host read it back and
// restarts monitoring when the monitor switch is down. It deletes itself when it closes.
class TvmSettings : public QDialog {
    Q_OBJECT
public:
    TvmSettings(QWidget *owner, SettingsHost *host);

    TrkVistaPanel *vpnlTop = nullptr;
    TrkGlassButton *ButtonAdd = nullptr;
    TrkGlassButton *ButtonDelete = nullptr;
    QComboBox *ComboBox1 = nullptr;
    TXiPanel *XiPanel1 = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *bName = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *bInterval = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *bHost = nullptr;
    QLabel *Label4 = nullptr;
    QLineEdit *bKey = nullptr;
    QLabel *Label5 = nullptr;
    QLineEdit *bHash = nullptr;
    QCheckBox *bEnableMonitor = nullptr;
    TrkGlassButton *ButtonSave = nullptr;

    void FormCreate();
    void ComboBox1Select();
    void ButtonAddClick();
    void ButtonDeleteClick();
    void ButtonSaveClick();
    // False when saving or reading back failed; the window then stays open.
    bool FormClose();

    // The entry an item of ComboBox1 stands for; null for the header items and for items
    // whose entry no longer exists.
    TQuelvoVM *entryForItem(int index) const;

public slots:
    // Escape closes the window the way its close box does.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    void showEntry(const TQuelvoVM *entry);
    void appendItem(TQuelvoVM *entry);
    void showError(const QString &text);
    void closeWithoutSaving();

    SettingsHost *m_host;
    // Parallel to the items of ComboBox1. Items are tied to the entry they were made for, so
    // an item whose entry is gone (after a failed read-back) can never stand for another one.
    std::vector<QPointer<TQuelvoVM>> m_itemEntries;
    bool m_centred = false;
};

// The open settings window, if any.
extern QPointer<TvmSettings> vmSettings;

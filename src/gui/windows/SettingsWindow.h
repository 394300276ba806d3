#pragma once

#include <QDialog>
#include <QPointer>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class ServerListEditor;
class ServerListStore;
struct ServerConfig;
class TQuelvoVM;
class TXiPanel;
class TrkGlassButton;
class TrustedKeys;
class TrkVistaPanel;

// The server settings window: adds, deletes and edits the servers being monitored, as values
// that the editor (the monitor session) turns into its entries. It pauses monitoring while
// open; its Save writes "Servers.xml"; closing it writes the file, reads it back (every entry
// built anew) and restarts monitoring when the monitor switch is down. It deletes itself when
// it closes.
class TvmSettings : public QDialog {
    Q_OBJECT
public:
    // keys: the keys trusted by hand, shown and removed here; null: none are shown.
    TvmSettings(QWidget *owner, ServerListEditor &editor, ServerListStore &store,
                TrustedKeys *keys = nullptr);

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
    // Shown only for a server whose panel key the user trusted by hand: the key's fingerprint
    // (its whole text in the tooltip) and the button that stops trusting it.
    QLabel *trustedKeyLabel = nullptr;
    TrkGlassButton *forgetKeyButton = nullptr;

    void FormCreate();
    void ComboBox1Select();
    void ButtonAddClick();
    void ButtonDeleteClick();
    void ButtonSaveClick();
    void forgetKeyClick();
    // False when saving or reading back failed; the window then stays open.
    bool FormClose();

    // The index in the list of the server an item of ComboBox1 stands for; -1 for the header
    // items and for items whose server no longer exists.
    int serverIndexForItem(int index) const;
    // The entry of the process-wide list that item stands for; null where serverIndexForItem
    // says -1.
    TQuelvoVM *entryForItem(int index) const;

public slots:
    // Escape closes the window the way its close box does.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    void showServer(const ServerConfig &server);
    void appendItem(const QString &name);
    void showError(const QString &text);
    void closeWithoutSaving();
    void showTrustedKey();

    ServerListEditor &m_editor;
    ServerListStore &m_store;
    TrustedKeys *m_keys = nullptr;
    // Each server of the list gets a number of its own while the window is open; the items of
    // ComboBox1 hold the number of the server they were made for (0: none). So an item whose
    // server is gone (after a failed read-back) can never stand for another one.
    QList<quint64> m_serverNumbers;      // parallel to the list
    std::vector<quint64> m_itemNumbers;  // parallel to the items
    quint64 m_lastNumber = 0;
    bool m_centred = false;
};

// The open settings window, if any.
extern QPointer<TvmSettings> vmSettings;

/*
 * Edits the server list through m_editor and keeps the combo box, the server numbers and the
 * editor's list in step. Opening pauses monitoring and fills the box; choosing an item copies that
 * server's values into the fields, and Save checks them, hands them to the editor and writes the
 * file. Closing saves the editor's list, reads it back and resumes monitoring, or keeps the window
 * open when that fails and the user stays. Items are tied to servers by number, not by position,
 * so code acting on the shown server first turns the current item into a list index and stops when
 * there is none.
 */
#include "gui/windows/SettingsWindow.h"

#include "ProgramInfo.h"
#include "core/QuelvoVM.h"
#include "core/ServerListEditor.h"
#include "storage/settings/ServerListStore.h"
#include "storage/settings/SettingsValueCheck.h"
#include "storage/settings/TrustedKeys.h"
#include "util/AnsiText.h"

#include "gui/widgets/Dialogs.h"
#include "gui/widgets/Fonts.h"
#include "gui/widgets/TrkGlassButton.h"
#include "gui/widgets/TrkVistaPanel.h"
#include "gui/widgets/TXiPanel.h"
#include "gui/widgets/WindowsColors.h"
#include "xml/StrToInt.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>

#include <limits>
#include <memory>

// A QPointer, because the window deletes itself on closing: this then turns null by itself instead
// of dangling.
QPointer<TvmSettings> vmSettings;

namespace {

const QString LockedPlaceholder = QStringLiteral("stored, but locked here: type to replace");

constexpr int ClientWidth = 354;
constexpr int ClientHeight = 314;
constexpr int TopBarHeight = 29;
constexpr int HeaderItems = 2;  // "Server List" and the separator line
constexpr int FieldLeft = 11;

TrkGlassButton *glassButton(QWidget *parent, const QString &text, const QRect &geometry)
{
    auto *button = new TrkGlassButton(parent);
    button->setText(text);
    button->setGeometry(geometry);
    button->setFont(segoeUiFont(12));
    button->setImageIndex(-1);
    button->setTextCentered(true);
    return button;
}

QLabel *fieldLabel(QWidget *parent, const QString &text, const QFont &font, int left, int top)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // Black is set for the disabled state as well, so the captions stay readable while the panel
    // around them is disabled.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    label->move(left, top);
    label->adjustSize();
    return label;
}

// The box keeps its place and size; its caption gets the font in which it fits beside the
// indicator.
void fitCheckBoxCaption(QCheckBox &box)
{
    // The style is asked how much width the indicator leaves for the caption. The box must already
    // have its geometry, since initFrom takes the rectangle from it.
    QStyleOptionButton option;
    option.initFrom(&box);
    option.text = box.text();
    const int room =
        box.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &box).width();
    box.setFont(fontToFit(box.font(), {{box.text(), room}}));
}

QLineEdit *fieldEdit(QWidget *parent, const QRect &geometry)
{
    auto *edit = new QLineEdit(parent);
    edit->setGeometry(geometry);
    // QLineEdit cuts its text at 32767 characters by default; the higher limit keeps a longer
    // stored value from being shortened when shown and then saved.
    edit->setMaxLength(std::numeric_limits<int>::max());
    return edit;
}

}  // namespace

TvmSettings::TvmSettings(QWidget *owner, ServerListEditor &editor, ServerListStore &store,
                         TrustedKeys *keys)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                         | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                         | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      m_editor(editor),
      m_store(store),
      m_keys(keys)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setWindowTitle(QStringLiteral("Edit VM Settings"));
    setFont(tahomaFont(11));
    setFixedSize(ClientWidth, ClientHeight);
    // The controls must exist before FormCreate, which adds the servers to ComboBox1 behind the
    // two header items.
    buildControls();
    FormCreate();
}

void TvmSettings::buildControls()
{
    vpnlTop = new TrkVistaPanel(this);
    vpnlTop->setGeometry(0, 0, ClientWidth, TopBarHeight);
    vpnlTop->setColors(Colors::White, Colors::Gray, Colors::TopBarLight, Colors::Teal,
                       Colors::Gray);

    ButtonAdd = glassButton(vpnlTop, QStringLiteral("Add"), QRect(4, 5, 55, 21));
    ButtonDelete = glassButton(vpnlTop, QStringLiteral("Delete"), QRect(62, 5, 55, 21));
    ComboBox1 = new QComboBox(vpnlTop);
    ComboBox1->setEditable(false);
    ComboBox1->setGeometry(120, 5, 97, 21);
    ComboBox1->addItem(QStringLiteral("Server List"));
    ComboBox1->addItem(QStringLiteral("-------------"));
    ComboBox1->setCurrentIndex(0);
    // Number 0 marks the header items as standing for no server. From here on m_itemNumbers must
    // gain or lose a number whenever ComboBox1 gains or loses an item.
    m_itemNumbers.assign(HeaderItems, 0);

    XiPanel1 = new TXiPanel(this);
    XiPanel1->setGeometry(0, TopBarHeight, ClientWidth, ClientHeight - TopBarHeight);
    XiPanel1->setColorScheme(TXiPanel::csSilver);
    XiPanel1->setFaceColors(Colors::SilverFace, Colors::SilverGrad, Colors::SilverLight,
                            Colors::SilverDark);

    // The field captions share the largest font in which each ends as far from the right edge
    // as they begin from the left.
    const QString captions[] = {
        QStringLiteral("Server Name"),
        QStringLiteral("Monitor Interval (Interval in seconds between checks)"),
        QStringLiteral("Host (IP/URL of the VM control panel. specify http/https)"),
        QStringLiteral("Key (Api Key, obtain it in the control panel api settings)"),
        QStringLiteral("Hash (Api Hash, obtain it in the control panel api settings)"),
    };
    // Each caption may take 354 - 2 * 11 = 332 pixels.
    QList<CaptionRoom> rooms;
    for (const QString &caption : captions)
        rooms.append({caption, ClientWidth - 2 * FieldLeft});
    const QFont captionFont = fontToFit(segoeUiFont(13), rooms);

    Label3 = fieldLabel(XiPanel1, captions[0], captionFont, FieldLeft, 6);
    bName = fieldEdit(XiPanel1, QRect(FieldLeft, 29, 166, 21));
    Label1 = fieldLabel(XiPanel1, captions[1], captionFont, FieldLeft, 56);
    bInterval = fieldEdit(XiPanel1, QRect(FieldLeft, 79, 48, 21));
    // ButtonAddClick fills in only the name, so a server added before another was shown finds the
    // default interval here.
    bInterval->setText(QString::number(DefaultPollInterval));
    Label2 = fieldLabel(XiPanel1, captions[2], captionFont, FieldLeft, 106);
    bHost = fieldEdit(XiPanel1, QRect(FieldLeft, 129, 270, 21));
    Label4 = fieldLabel(XiPanel1, captions[3], captionFont, FieldLeft, 156);
    bKey = fieldEdit(XiPanel1, QRect(FieldLeft, 179, 270, 21));
    bKey->setEchoMode(QLineEdit::Password);
    Label5 = fieldLabel(XiPanel1, captions[4], captionFont, FieldLeft, 206);
    bHash = fieldEdit(XiPanel1, QRect(12, 229, 269, 21));
    bHash->setEchoMode(QLineEdit::Password);
    bEnableMonitor = new QCheckBox(QStringLiteral("Enable Monitoring"), XiPanel1);
    bEnableMonitor->setGeometry(12, 256, 105, 17);
    fitCheckBoxCaption(*bEnableMonitor);
    ButtonSave = glassButton(XiPanel1, QStringLiteral("Save"), QRect(295, 243, 55, 37));
    // Between the check box and Save, where nothing else is.
    trustedKeyLabel = new QLabel(XiPanel1);
    trustedKeyLabel->setTextFormat(Qt::PlainText);
    trustedKeyLabel->setFont(segoeUiFont(11));
    trustedKeyLabel->setGeometry(122, 250, 110, 30);
    trustedKeyLabel->setWordWrap(true);
    trustedKeyLabel->hide();
    forgetKeyButton = glassButton(XiPanel1, QStringLiteral("Forget key"), QRect(234, 254, 58, 21));
    forgetKeyButton->setFont(segoeUiFont(10));
    forgetKeyButton->hide();
    // The fields and Save are children of this panel, so they are disabled with it until a server
    // is shown or added.
    XiPanel1->setEnabled(false);

    // Without this, focus would follow the order of creation and reach Forget key after Save. Each
    // call links only two neighbours, so the loop chains the whole list.
    QWidget *const tabOrder[] = {ButtonAdd,      ButtonDelete,    ComboBox1, bName,
                                 bInterval,      bHost,           bKey,      bHash,
                                 bEnableMonitor, forgetKeyButton, ButtonSave};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(ButtonAdd, &QAbstractButton::clicked, this, &TvmSettings::ButtonAddClick);
    connect(ButtonDelete, &QAbstractButton::clicked, this, &TvmSettings::ButtonDeleteClick);
    connect(ButtonSave, &QAbstractButton::clicked, this, &TvmSettings::ButtonSaveClick);
    connect(forgetKeyButton, &QAbstractButton::clicked, this, &TvmSettings::forgetKeyClick);
    // Only a choice by the user shows an entry; the program's own selections do not.
    connect(ComboBox1, &QComboBox::activated, this, &TvmSettings::ComboBox1Select);
}

// Monitoring stays paused until FormClose or closeWithoutSaving resumes it. Numbers start at 1,
// because 0 means no server: three servers give the server numbers 1, 2, 3 and the item numbers 0,
// 0, 1, 2, 3.
void TvmSettings::FormCreate()
{
    m_editor.pauseMonitoring();
    for (const ServerConfig &server : m_editor.serverConfigs()) {
        m_serverNumbers.append(++m_lastNumber);
        appendItem(server.name);
    }
}

// Goes from item to number to the number's place in m_serverNumbers. When the first of three
// servers has been deleted, the server numbers are 2, 3 and the item numbers 0, 0, 2, 3, so item 3
// holds number 3 and gives index 1. A number that is no longer in the list gives -1, as indexOf
// does.
int TvmSettings::serverIndexForItem(int index) const
{
    if (index < 0 || size_t(index) >= m_itemNumbers.size() || m_itemNumbers[size_t(index)] == 0)
        return -1;
    return int(m_serverNumbers.indexOf(m_itemNumbers[size_t(index)]));
}

// Relies on ServerList having the same order as m_serverNumbers; the count check covers a list
// that is shorter than the numbers.
TQuelvoVM *TvmSettings::entryForItem(int index) const
{
    const int server = serverIndexForItem(index);
    if (server < 0 || !ServerList || server >= ServerList->count())
        return nullptr;
    return ServerList->at(server);
}

// The item takes the number last added to m_serverNumbers, so the caller must append that number
// first.
void TvmSettings::appendItem(const QString &name)
{
    ComboBox1->addItem(name);
    m_itemNumbers.push_back(m_serverNumbers.isEmpty() ? 0 : m_serverNumbers.last());
}

// The trusted key part goes by the current item of ComboBox1, not by the server passed in, so that
// item has to be selected before this is called.
void TvmSettings::showServer(const ServerConfig &server)
{
    XiPanel1->setEnabled(true);
    bName->setText(server.name);
    bInterval->setText(QString::number(server.interval));
    bHost->setText(ansiToWide(server.host));
    // Showing a value starts afresh: only what is typed from here on replaces a locked one.
    bKey->setText(ansiToWide(server.key));
    // setText also resets QLineEdit's modified flag, by which ButtonSaveClick tells a typed key or
    // hash from one that was merely shown.
    bHash->setText(ansiToWide(server.hash));
    bKey->setPlaceholderText(server.lockedKey.isEmpty() ? QString() : LockedPlaceholder);
    bHash->setPlaceholderText(server.lockedHash.isEmpty() ? QString() : LockedPlaceholder);
    bEnableMonitor->setChecked(server.monitored);
    showTrustedKey();
}

void TvmSettings::showTrustedKey()
{
    const TQuelvoVM *entry = entryForItem(ComboBox1->currentIndex());
    // Without a key store, an entry or a trusted key there is no pin, and both the label and the
    // button are hidden.
    const auto pin = m_keys && entry ? m_keys->pinOf(*entry) : std::nullopt;
    trustedKeyLabel->setVisible(pin.has_value());
    forgetKeyButton->setVisible(pin.has_value());
    if (!pin)
        return;
    const QString fingerprint = pin->fingerprintText();
    trustedKeyLabel->setText(
        QStringLiteral("Key trusted by hand: %1\u2026").arg(fingerprint.left(11)));
    const QString whole =
        QStringLiteral("The panel's certificate is accepted for this server while it has the "
                       "public key you trusted on %1 (SHA-256):\n%2")
            .arg(pin->trustedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                 fingerprint);
    trustedKeyLabel->setToolTip(whole);
    // The label itself shows only the first 11 characters, so a screen reader is given the whole
    // text here.
    trustedKeyLabel->setAccessibleDescription(whole);
    forgetKeyButton->setAccessibleName(QStringLiteral("Forget the trusted key"));
}

void TvmSettings::forgetKeyClick()
{
    const TQuelvoVM *entry = entryForItem(ComboBox1->currentIndex());
    if (!m_keys || !entry || !m_keys->pinOf(*entry))
        return;
    if (!Dialogs::confirm(this, QStringLiteral("Forget the trusted key"),
                          QStringLiteral("Stop trusting the key of %1's panel? Its certificate "
                                         "is then checked against the authorities again, and "
                                         "a self-signed one is refused.")
                              .arg(entry->ServerName)))
        return;
    QString error;
    if (!m_keys->forget(*entry, &error))
        showError(error);
    // Refreshed after a failure too, so the label and button follow what the store still holds.
    showTrustedKey();
}

// The activated signal also comes when the current item is picked again; the editor's values then
// replace whatever was typed but not saved.
void TvmSettings::ComboBox1Select()
{
    const int server = serverIndexForItem(ComboBox1->currentIndex());
    // Header items and items whose server is gone end here. The fields keep their text but can no
    // longer be edited.
    if (server < 0) {
        XiPanel1->setEnabled(false);
        showTrustedKey();
        return;
    }
    showServer(m_editor.serverConfigs().at(server));
}

void TvmSettings::ButtonAddClick()
{
    const std::optional<QString> name =
        Dialogs::inputText(this, QStringLiteral("Enter server name"), QString(), QString());
    // Cancelling the box and confirming an empty name both leave the list as it was, without a
    // message.
    if (!name || name->isEmpty())
        return;
    const QString problem = settingsValueProblem(SettingsField::ServerName, *name);
    if (!problem.isEmpty()) {
        showError(problem);
        return;
    }
    ServerConfig server;
    server.name = *name;
    server.monitored = false;
    server.interval = DefaultPollInterval;
    // The steps below rely on the new server being last in the editor's list, as its number and
    // its item are appended at the end too. The number comes before appendItem, which reads it.
    m_editor.addServer(server);
    m_serverNumbers.append(++m_lastNumber);
    appendItem(*name);
    // Selecting the new item has to come before showTrustedKey, which looks at the current item.
    ComboBox1->setCurrentIndex(ComboBox1->count() - 1);
    bName->setText(*name);
    // The fields keep the values shown before, but a locked value stays with its own server.
    bKey->setPlaceholderText(QString());
    bHash->setPlaceholderText(QString());
    XiPanel1->setEnabled(true);
    showTrustedKey();
}

void TvmSettings::ButtonDeleteClick()
{
    const int item = ComboBox1->currentIndex();
    const int server = serverIndexForItem(item);
    if (server < 0)
        return;
    // The first server left becomes the shown one.
    m_editor.removeServer(server);
    // The number, the item's number and the item go together with the server, so the parallel
    // lists stay aligned. The remaining servers keep their numbers, and nothing is renumbered. The
    // store is not called here: Save or closing writes the shorter list.
    m_serverNumbers.removeAt(server);
    m_itemNumbers.erase(m_itemNumbers.begin() + item);
    ComboBox1->removeItem(item);

    if (!m_serverNumbers.isEmpty()) {
        // Looks for the first item behind the headers that still stands for a server, passing over
        // items left from servers that are gone.
        int next = HeaderItems;
        while (next < ComboBox1->count() && serverIndexForItem(next) < 0)
            ++next;
        if (next < ComboBox1->count()) {
            // setCurrentIndex does not send activated, so the server has to be shown by hand.
            ComboBox1->setCurrentIndex(next);
            showServer(m_editor.serverConfigs().at(serverIndexForItem(next)));
        } else {
            ComboBox1->setCurrentIndex(0);
            XiPanel1->setEnabled(false);
            showTrustedKey();
        }
        return;
    }
    // No server is left. Emptying the fields matters because ButtonAddClick keeps what they hold,
    // and a deleted server's key would otherwise turn up under the next one added.
    XiPanel1->setEnabled(false);
    bName->clear();
    bInterval->clear();
    bHost->clear();
    bKey->clear();
    bHash->clear();
    bEnableMonitor->setChecked(false);
    ComboBox1->setCurrentIndex(0);
    showTrustedKey();
}

// Checks all texts before anything reaches the editor, so a refused value leaves the server
// unchanged. The one exception is an interval that is no number, where the name is still taken
// over.
void TvmSettings::ButtonSaveClick()
{
    const QString name = bName->text();
    if (name.isEmpty()) {
        showError(settingsValueProblem(SettingsField::ServerName, name));
        return;
    }
    const int server = serverIndexForItem(ComboBox1->currentIndex());
    if (server < 0)
        return;

    const QString host = bHost->text();
    const QString key = bKey->text();
    const QString hash = bHash->text();
    // The pairs hold references, so the texts must be local variables that outlive the loop, not
    // temporaries. Their order decides which problem is reported first.
    const std::pair<SettingsField, const QString &> values[] = {{SettingsField::ServerName, name},
                                                                {SettingsField::Host, host},
                                                                {SettingsField::Key, key},
                                                                {SettingsField::Hash, hash}};
    for (const auto &[field, value] : values) {
        const QString problem = settingsValueProblem(field, value);
        if (!problem.isEmpty()) {
            showError(problem);
            return;
        }
    }

    // A text such as "ten" gives no number and passes this check with an empty problem; it is
    // reported further down, after the name has been stored. A number that is turned down stops
    // here, before the name is taken over.
    const std::optional<qint32> interval = StrToInt32(bInterval->text());
    if (const QString problem = interval ? monitorIntervalProblem(*interval) : QString();
        !problem.isEmpty()) {
        showError(problem);
        return;
    }
    // The name is taken over first: an interval that is no whole number stops the rest.
    ServerConfig edited = m_editor.serverConfigs().at(server);
    edited.name = name;
    if (!interval) {
        // Only the name reaches the editor; the file is not written on this path.
        m_editor.updateServer(server, edited);
        showError(QStringLiteral("'%1' is not a valid integer value").arg(bInterval->text()));
        return;
    }
    // The cast relies on monitorIntervalProblem turning down negative numbers: -1 would become
    // 4294967295.
    edited.interval = quint32(*interval);
    edited.host = wideToAnsi(host);
    edited.key = wideToAnsi(key);
    edited.hash = wideToAnsi(hash);
    // A locked value stays stored until the user types a new one (an empty one included).
    if (bKey->isModified()) {
        edited.lockedKey.clear();
        bKey->setPlaceholderText(QString());
    }
    if (bHash->isModified()) {
        edited.lockedHash.clear();
        bHash->setPlaceholderText(QString());
    }
    edited.monitored = bEnableMonitor->isChecked();
    m_editor.updateServer(server, edited);
    // The editor already has the new values, so a failed write loses nothing: they stay in the
    // list, and the next Save or closing tries to write them again.
    try {
        m_store.save(m_editor.serverConfigs());
    } catch (const std::exception &error) {
        showError(QString::fromUtf8(error.what()));
    }
}

// Texts typed into the fields but not saved are not included, as they reach the editor only
// through ButtonSaveClick.
bool TvmSettings::FormClose()
{
    try {
        m_store.save(m_editor.serverConfigs());
    } catch (const std::exception &error) {
        // A save that keeps failing (a full disk, a file that cannot be replaced) must not hold
        // the window open for ever; staying to try again is the answer a stray Enter gives.
        const QString question =
            QString::fromUtf8(error.what())
            + QStringLiteral("\n\nClose without saving? The server list goes back to what was "
                             "last saved, and the changes made since are lost. Choose No to "
                             "stay and try again.");
        if (!Dialogs::confirm(this, ApplicationTitle, question))
            return false;
        closeWithoutSaving();
        return true;
    }
    try {
        m_store.readInto(m_editor);
    } catch (const std::exception &error) {
        // The servers the items stood for are gone; the panel must not go on editing one.
        m_serverNumbers.clear();
        // m_lastNumber is not reset: if three servers were listed, the next one added gets 4, and
        // the old items with 1 to 3 still match nothing.
        XiPanel1->setEnabled(false);
        showError(QString::fromUtf8(error.what()));
        return false;
    }
    // Reached only when both the save and the read-back worked. While the window stays open after
    // a failure, monitoring stays paused.
    m_editor.resumeMonitoring();
    return true;
}

void TvmSettings::closeWithoutSaving()
{
    // The file on disk is what the user last saved, so the list becomes that again. Entries
    // added here would otherwise live on unsaved and without anyone showing their replies.
    try {
        m_store.revertInto(m_editor);
    } catch (const std::exception &error) {
        showError(QString::fromUtf8(error.what()));
    }
    // Runs after a failed revert as well, since FormClose lets the window close either way and
    // nothing else here would resume monitoring.
    m_editor.resumeMonitoring();
}

// close() sends a close event, so Escape also saves through FormClose and can be refused.
void TvmSettings::reject()
{
    close();
}

void TvmSettings::closeEvent(QCloseEvent *event)
{
    if (!FormClose()) {
        event->ignore();
        return;
    }
    // The base class's reject is named in full below, because the override in this class would
    // call close() again.
    event->accept();
    // Ends a modal run and reports the result; the close itself goes on from here.
    QDialog::reject();
}

void TvmSettings::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Show events can come more than once; centring only the first time leaves the window where
    // the user has moved it.
    if (m_centred)
        return;
    m_centred = true;
    const QScreen *target = parentWidget() ? parentWidget()->screen() : screen();
    if (target) {
        // The frame with its title bar is centred, which suits move(), as that places the frame's
        // corner. A 360 by 340 frame on a 1920 by 1040 area starting at 0, 0 goes to 780, 350.
        QRect frame = frameGeometry();
        frame.moveCenter(target->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TvmSettings::showError(const QString &text)
{
    Dialogs::showMessage(this, ApplicationTitle, text);
}

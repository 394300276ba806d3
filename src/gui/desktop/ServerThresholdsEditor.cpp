/*
 * Edits the threshold overrides of several servers through one set of three spin boxes. Choosing a
 * server loads its values into the boxes, and a change in a box writes all three back to that
 * server's entry, so the list is always up to date and overrides merely copies it out. m_shown is
 * the index of the entry the boxes stand for; at -1 nothing is written back.
 */
#include "gui/desktop/ServerThresholdsEditor.h"

#include "gui/desktop/ThresholdSpinBox.h"
#include "gui/widgets/Fonts.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int Indent = 16;
constexpr int Spacing = 8;

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(segoeUiFont(13));
    label->setAccessibleName(text);
    return label;
}

}  // namespace

ServerThresholdsEditor::ServerThresholdsEditor(const QList<Server> &servers, QWidget *parent)
    : QWidget(parent),
      m_servers(servers)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Spacing);

    auto *top = new QHBoxLayout;
    captionLabel = plainLabel(QStringLiteral("Thresholds of one server:"), this);
    serverBox = new QComboBox(this);
    serverBox->setAccessibleName(QStringLiteral("Server whose thresholds are set"));
    // Server names are the user's own text: shown as they are, never as markup.
    for (const Server &server : m_servers)
        serverBox->addItem(server.name);
    captionLabel->setBuddy(serverBox);
    top->addWidget(captionLabel);
    top->addWidget(serverBox, 1);
    layout->addLayout(top);

    auto *rows = new QGridLayout;
    rows->setContentsMargins(Indent, 0, 0, 0);
    rows->setHorizontalSpacing(Spacing);
    const std::array<QString, 3> captions{QStringLiteral("Disk space:"), QStringLiteral("Memory:"),
                                          QStringLiteral("Bandwidth:")};
    for (const UsageKind kind : AllUsageKinds) {
        const size_t i = size_t(kind);
        kindLabels[i] = plainLabel(captions[i], this);
        kindBoxes[i] = new ThresholdSpinBox(this);
        // Without its last character, the colon, "Memory:" gives "Memory threshold of this
        // server".
        kindBoxes[i]->setAccessibleName(
            QStringLiteral("%1 threshold of this server").arg(captions[i].chopped(1)));
        kindLabels[i]->setBuddy(kindBoxes[i]);
        rows->addWidget(kindLabels[i], int(i), 0);
        rows->addWidget(kindBoxes[i], int(i), 1);
        connect(kindBoxes[i], &QSpinBox::valueChanged, this, &ServerThresholdsEditor::keepShown);
    }
    rows->setColumnStretch(2, 1);
    layout->addLayout(rows);

    // Connected after the names were added, because the first item added to an empty combo box
    // becomes the current one and would call showServer before the boxes exist. The call at the
    // end shows that first server instead; with no servers the index is -1 and nothing is loaded.
    connect(serverBox, &QComboBox::currentIndexChanged, this, &ServerThresholdsEditor::showServer);
    const bool any = !m_servers.isEmpty();
    serverBox->setEnabled(any);
    for (ThresholdSpinBox *box : kindBoxes)
        box->setEnabled(any);
    showServer(serverBox->currentIndex());
}

void ServerThresholdsEditor::showServer(int index)
{
    m_shown = -1;  // filling the boxes changes no server's values
    if (index < 0 || index >= m_servers.size())
        return;
    // Setting a box can emit valueChanged and so call keepShown. Were m_shown still the previous
    // server, its entry would be overwritten with a mix of both servers' values.
    for (const UsageKind kind : AllUsageKinds)
        kindBoxes[size_t(kind)]->setItem(m_servers.at(index).own.items[size_t(kind)]);
    m_shown = index;
}

void ServerThresholdsEditor::keepShown()
{
    if (m_shown < 0)
        return;
    for (const UsageKind kind : AllUsageKinds)
        m_servers[m_shown].own.items[size_t(kind)] = kindBoxes[size_t(kind)]->item();
}

QList<ThresholdOverride> ServerThresholdsEditor::overrides() const
{
    QList<ThresholdOverride> result;
    result.reserve(m_servers.size());
    for (const Server &server : m_servers)
        result << server.own;
    return result;
}

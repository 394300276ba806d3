#pragma once

#include "core/UsageThresholds.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <array>

class QComboBox;
class QLabel;
class ThresholdSpinBox;

// The part of the Preferences window that sets one server's own thresholds: the server is
// picked in a list, then each kind is "default" (the thresholds above hold), "off", or a
// percentage of its own. What is set for each server is kept while the window is open; its
// owner saves it when the window is saved.
class ServerThresholdsEditor : public QWidget {
    Q_OBJECT
public:
    struct Server {
        QString name;
        ThresholdOverride own;
    };

    explicit ServerThresholdsEditor(const QList<Server> &servers, QWidget *parent = nullptr);

    // Each server's override as edited, in the order given.
    QList<ThresholdOverride> overrides() const;

    QLabel *captionLabel = nullptr;
    QComboBox *serverBox = nullptr;
    std::array<QLabel *, 3> kindLabels{};
    std::array<ThresholdSpinBox *, 3> kindBoxes{};

private:
    void showServer(int index);
    void keepShown();

    QList<Server> m_servers;
    int m_shown = -1;
};

#pragma once

#include "core/ServerHost.h"

#include <QString>
#include <QWidget>

// Stands in for the main window where entries run without it (tests, benchmarks): keeps their
// tiles side by side in a strip of its own and records what they ask of it.
class FakeServerHost : public ServerHost {
public:
    FakeServerHost();
    ~FakeServerHost() override;

    void placeTile(TXiPanel *tile) override;
    void showTileStrip(bool shown) override { stripShown = shown; }
    void setPowerButtonsEnabled(bool enabled) override { powerButtonsEnabled = enabled; }
    void setServerCaption(const QString &text) override { caption = text; }
    void setActiveVM(TQuelvoVM *entry) override { activeVM = entry; }
    bool monitorSwitchDown() const override { return switchDown; }
    void setActivityMarquee(bool on) override;
    void flash() override { ++flashes; }

    QWidget strip;
    bool stripShown = false;
    bool powerButtonsEnabled = false;
    QString caption;
    TQuelvoVM *activeVM = nullptr;
    bool switchDown = false;
    bool marquee = false;
    int marqueeStarts = 0;
    int flashes = 0;
};

/*
 * Makes itself the current server host for as long as it lives, and lines up tiles from the left
 * in a strip without margins or gaps.
 */
#include "tests/support/FakeServerHost.h"

#include "gui/widgets/TXiPanel.h"

#include <QHBoxLayout>

FakeServerHost::FakeServerHost()
{
    strip.resize(540, 24);
    auto *tiles = new QHBoxLayout(&strip);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(0);
    tiles->setAlignment(Qt::AlignLeft);
    setServerHost(this);
}

FakeServerHost::~FakeServerHost()
{
    // A host set in the meantime stays in place.
    if (serverHost() == this)
        setServerHost(nullptr);
}

void FakeServerHost::placeTile(TXiPanel *tile)
{
    // Wide enough to be clicked; laying the strip out is the window's business.
    tile->setFixedWidth(60);
    strip.layout()->addWidget(tile);
    tile->show();
}

void FakeServerHost::setActivityMarquee(bool on)
{
    marquee = on;
    if (on)
        ++marqueeStarts;
}

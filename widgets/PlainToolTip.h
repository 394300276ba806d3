#pragma once

#include <QString>

// A tooltip guesses from its text whether it is markup and has no way to be told otherwise.
// Text from outside (a server name, a reply) goes through here first, so it shows exactly as
// it is, tags and all, and never loads a picture or offers a link.
QString plainToolTip(const QString &text);

#include "core/ServerHost.h"

namespace {
ServerHost *s_host = nullptr;
}

void ServerHost::showLastReplyOf(TQuelvoVM *)
{
}

ServerHost *serverHost()
{
    return s_host;
}

void setServerHost(ServerHost *host)
{
    s_host = host;
}

// Asks the Wayland compositor for an activation token, as a launcher does before it starts a
// program, and prints it: the token a desktop would put into XDG_ACTIVATION_TOKEN.
// Usage: quelvo-activation-token [app-id]   (the compositor is the one of $WAYLAND_DISPLAY)

#include "xdg-activation-v1-client-protocol.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Filled in by the listeners while main dispatches events: the registry listener sets activation,
// the token listener sets token and done. main passes its address as listener data, so it has to
// outlive the dispatching.
struct State {
    xdg_activation_v1 *activation = nullptr;
    std::string token;
    bool done = false;
};

// Runs once for each global the compositor announces and binds just the activation one, at version
// 1; if none matches, activation stays null, which main checks after the roundtrip.
void global(void *data, wl_registry *registry, uint32_t name, const char *interface,
            uint32_t /*version*/)
{
    auto *state = static_cast<State *>(data);
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
        state->activation = static_cast<xdg_activation_v1 *>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

// Does nothing, but the entry must be there: libwayland aborts on an event whose listener function
// is null.
void globalRemove(void *, wl_registry *, uint32_t)
{
}

const wl_registry_listener RegistryListener = {global, globalRemove};

void tokenDone(void *data, xdg_activation_token_v1 *, const char *token)
{
    // The string belongs to the event and is gone after this callback, hence the copy.
    auto *state = static_cast<State *>(data);
    state->token = token;
    state->done = true;
}

const xdg_activation_token_v1_listener TokenListener = {tokenDone};

}  // namespace

int main(int argc, char *argv[])
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot connect to the Wayland compositor\n");
        return 1;
    }
    State state;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, &state);
    // Binding happens inside this call: it blocks until the compositor has answered the registry
    // request, so the globals have been announced by the time it returns.
    wl_display_roundtrip(display);
    if (!state.activation) {
        std::fprintf(stderr, "the compositor offers no xdg_activation_v1\n");
        return 1;
    }
    xdg_activation_token_v1 *token = xdg_activation_v1_get_activation_token(state.activation);
    xdg_activation_token_v1_add_listener(token, &TokenListener, &state);
    // The app id has to be set before the commit, which ends the token's setup.
    if (argc > 1)
        xdg_activation_token_v1_set_app_id(token, argv[1]);
    xdg_activation_token_v1_commit(token);
    // One dispatch may deliver other events, so it repeats until tokenDone has run; -1 means the
    // connection failed, and done is then still false.
    while (!state.done && wl_display_dispatch(display) != -1) {
    }
    if (!state.done) {
        std::fprintf(stderr, "the compositor gave no token\n");
        return 1;
    }
    std::printf("%s\n", state.token.c_str());
    xdg_activation_token_v1_destroy(token);
    xdg_activation_v1_destroy(state.activation);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}

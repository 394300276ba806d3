// A mouse for a headless compositor: adds a pointer device to its seat, as plugging one in
// would, and moves and clicks it as told, one command a line on standard input:
//   to X Y W H    to the point X,Y of a layout W by H pixels large
//   by DX DY      moved by that many pixels
//   press | release   the left button
// Each command is answered "ok" once the compositor has taken it; "ready" says the device is
// there. The device goes when standard input closes.

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <linux/input-event-codes.h>
#include <string>
#include <time.h>

namespace {

struct Globals {
    zwlr_virtual_pointer_manager_v1 *manager = nullptr;
    wl_seat *seat = nullptr;
};

void global(void *data, wl_registry *registry, uint32_t name, const char *interface,
            uint32_t /*version*/)
{
    auto *globals = static_cast<Globals *>(data);
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        globals->manager = static_cast<zwlr_virtual_pointer_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat)
        globals->seat =
            static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}

void globalRemove(void *, wl_registry *, uint32_t)
{
}

const wl_registry_listener RegistryListener = {global, globalRemove};

uint32_t nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// False for a line that is no command.
bool perform(zwlr_virtual_pointer_v1 *pointer, const char *line)
{
    unsigned x = 0, y = 0, width = 0, height = 0;
    int dx = 0, dy = 0;
    char word[16] = {};
    if (std::sscanf(line, "%15s", word) != 1)
        return false;
    const std::string command = word;
    if (command == "to" && std::sscanf(line, "to %u %u %u %u", &x, &y, &width, &height) == 4
        && x < width && y < height)
        zwlr_virtual_pointer_v1_motion_absolute(pointer, nowMs(), x, y, width, height);
    else if (command == "by" && std::sscanf(line, "by %d %d", &dx, &dy) == 2)
        zwlr_virtual_pointer_v1_motion(pointer, nowMs(), wl_fixed_from_int(dx),
                                       wl_fixed_from_int(dy));
    else if (command == "press" || command == "release")
        zwlr_virtual_pointer_v1_button(pointer, nowMs(), BTN_LEFT,
                                       command == "press" ? WL_POINTER_BUTTON_STATE_PRESSED
                                                          : WL_POINTER_BUTTON_STATE_RELEASED);
    else
        return false;
    zwlr_virtual_pointer_v1_frame(pointer);
    return true;
}

}  // namespace

int main()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot connect to the Wayland compositor\n");
        return 1;
    }
    Globals globals;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, &globals);
    wl_display_roundtrip(display);
    if (!globals.manager) {
        std::fprintf(stderr, "the compositor offers no zwlr_virtual_pointer_manager_v1\n");
        return 1;
    }
    zwlr_virtual_pointer_v1 *pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager, globals.seat);
    wl_display_roundtrip(display);
    std::printf("ready\n");
    std::fflush(stdout);

    char line[256];
    while (std::fgets(line, sizeof(line), stdin)) {
        if (!perform(pointer, line)) {
            std::printf("unknown command: %s", line);
        } else if (wl_display_roundtrip(display) == -1) {
            std::fprintf(stderr, "the compositor went away\n");
            return 1;
        } else {
            std::printf("ok\n");
        }
        std::fflush(stdout);
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(globals.manager);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}

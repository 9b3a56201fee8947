// Whether there is a screen to open the window on, checked before Qt would abort without one.
#include "display.h"

#include <cstdlib>
#include <string_view>

#if defined(__unix__) && !defined(__APPLE__)
#include <xcb/xcb.h>
#endif

namespace varno {
namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

std::optional<std::string> MissingDisplay() {
#if defined(__unix__) && !defined(__APPLE__)
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0' && std::string_view(platform) != "xcb") {
        return std::nullopt;  // the user chose a platform; Qt reports its own trouble
    }
    if (IsSet("WAYLAND_DISPLAY") && platform == nullptr) {
        return std::nullopt;
    }
    // In Russian, like the window's own texts.
    const std::string how =
        "; без рабочего стола запустите её под виртуальным X-сервером: xvfb-run -a ./varno";
    if (!IsSet("DISPLAY")) {
        return "varno: программе негде открыть окно, нет дисплея (переменная DISPLAY не задана)" +
               how;
    }
    // A DISPLAY that names no reachable server would make Qt abort with a core dump.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (!reachable) {
        return "varno: программе негде открыть окно, дисплей " +
               std::string(std::getenv("DISPLAY")) + " недоступен" + how;
    }
#endif
    return std::nullopt;
}

}  // namespace varno

// Whether there is a screen to open the window on, checked before Qt would abort without one.
#pragma once

#include <optional>
#include <string>

namespace varno {

// One sentence for the user when there is no display, or nothing when the window can open.
std::optional<std::string> MissingDisplay();

}  // namespace varno

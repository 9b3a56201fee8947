// The panel's text as the label shows it: one row per slot, and nothing the label could act on.
#pragma once

#include <QString>
#include <string_view>

namespace varno {

// `strView` holds each slot's line followed by CR LF. Control characters that came from the
// file are turned into visible symbols, so a NUL or a stray break cannot cut or shift a row.
QString PanelText(std::string_view strView);

}  // namespace varno

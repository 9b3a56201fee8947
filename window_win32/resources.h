// The resource numbers that the resource script and the code share. The pictures are named
// by their file names, as the form's table names them.
#pragma once

#define VARNO_ICON 1

#ifdef __cplusplus
inline constexpr int kIconResource = VARNO_ICON;
#endif

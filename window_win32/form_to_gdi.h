// The form's twips, colours and fonts as GDI's pixels, COLORREFs and fonts on this display.
#pragma once

#include <windows.h>

#include "form_table.h"
#include "gdi.h"

namespace varno::win32 {

COLORREF Colour(form::Rgb rgb);

// Twips to pixels at the display's dots per inch.
class Scale {
public:
    // The primary display's.
    Scale();

    int Dpi() const { return dpi_; }
    int Pixels(int twips) const;
    // A real number of twips at the nearest whole pixel, as the sliding hint's edge.
    LONG NearestPixel(float twips) const;
    RECT Pixels(const form::TwipsRect& place) const;
    Font MakeFont(const form::Font& font) const;

private:
    int dpi_ = 96;
};

}  // namespace varno::win32

// The form's twips, colours and fonts as GDI's pixels, COLORREFs and fonts on this display.
#include "form_to_gdi.h"

#include <cmath>
#include <string>

#include "system/utf16_windows.h"

namespace varno::win32 {

COLORREF Colour(form::Rgb rgb) {
    return RGB(rgb.red, rgb.green, rgb.blue);
}

Scale::Scale() {
    // The destructor gives the screen's context back. If none could be had, dpi_ keeps its initial
    // 96.
    const ScreenDc screen(GetDC(nullptr));
    if (screen.Get() != nullptr) {
        dpi_ = GetDeviceCaps(screen.Get(), LOGPIXELSX);
    }
}

int Scale::Pixels(int twips) const {
    // MulDiv rounds to the nearest pixel: at 96 dpi and 1440 twips an inch, 100 twips are 6.67 and
    // give 7.
    return MulDiv(twips, dpi_, form::kTwipsPerInch);
}

LONG Scale::NearestPixel(float twips) const {
    return static_cast<LONG>(std::lround(twips * static_cast<float>(dpi_) / form::kTwipsPerInch));
}

RECT Scale::Pixels(const form::TwipsRect& place) const {
    const int left = Pixels(place.left);
    const int top = Pixels(place.top);
    // The size is rounded apart from the position, so equal widths are equal in pixels wherever
    // they stand.
    return {left, top, left + Pixels(place.width), top + Pixels(place.height)};
}

Font Scale::MakeFont(const form::Font& font) const {
    LOGFONTW face{};
    // A negative height asks for the character height without internal leading: 9 points at 96 dpi
    // give -12.
    face.lfHeight = -static_cast<LONG>(std::lround(font.points * dpi_ / 72));
    face.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
    face.lfCharSet = static_cast<BYTE>(font.charset);
    face.lfQuality = DEFAULT_QUALITY;
    const std::wstring name = WidenUtf8(font.face);
    // The last element stays zero from the initialisation and ends a name that is cut short.
    name.copy(face.lfFaceName, LF_FACESIZE - 1);
    return Font(CreateFontIndirectW(&face));
}

}  // namespace varno::win32

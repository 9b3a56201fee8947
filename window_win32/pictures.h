// The window's pictures, compiled in as resources and decoded by the system's imaging
// component (WIC), stretched to the size of their frames.
#pragma once

#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <string_view>

#include "gdi.h"

namespace varno::win32 {

class Pictures {
public:
    // Needs COM on this thread. Without the imaging component every picture is empty.
    Pictures();

    // The resource `name` (the picture's file name) stretched to `width` x `height` pixels,
    // proportions not kept, as a 32-bit DIB; none if it cannot be decoded.
    Bitmap Stretched(std::string_view name, int width, int height) const;

private:
    Microsoft::WRL::ComPtr<IWICImagingFactory> factory_;
};

}  // namespace varno::win32

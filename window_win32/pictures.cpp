// The window's pictures, compiled in as resources and decoded by the system's imaging
// component (WIC), stretched to the size of their frames.
#include "pictures.h"

#include <string>

#include "utf16_windows.h"

namespace varno::win32 {

using Microsoft::WRL::ComPtr;

namespace {

// A 32-bit top-down DIB, the layout that WIC hands its pixels over in.
HBITMAP Dib(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
}

}  // namespace

Pictures::Pictures() {
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                     IID_PPV_ARGS(factory_.GetAddressOf()));
}

HBITMAP Pictures::Stretched(std::string_view name, int width, int height) const {
    if (factory_ == nullptr || width <= 0 || height <= 0) {
        return nullptr;
    }
    const std::wstring resource = WidenUtf8(name);
    HRSRC found = FindResourceW(nullptr, resource.c_str(), RT_RCDATA);
    HGLOBAL loaded = found != nullptr ? LoadResource(nullptr, found) : nullptr;
    auto* bytes = static_cast<BYTE*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    if (bytes == nullptr) {
        return nullptr;
    }
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    UINT pictureWidth = 0;
    UINT pictureHeight = 0;
    if (FAILED(factory_->CreateStream(&stream)) ||
        FAILED(stream->InitializeFromMemory(bytes, SizeofResource(nullptr, found))) ||
        FAILED(factory_->CreateDecoderFromStream(stream.Get(), nullptr,
                                                 WICDecodeMetadataCacheOnDemand, &decoder)) ||
        FAILED(decoder->GetFrame(0, &frame)) ||
        FAILED(factory_->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGR,
                                     WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)) ||
        FAILED(converter->GetSize(&pictureWidth, &pictureHeight))) {
        return nullptr;
    }
    HBITMAP decoded = Dib(static_cast<int>(pictureWidth), static_cast<int>(pictureHeight));
    if (decoded == nullptr) {
        return nullptr;
    }
    DIBSECTION section{};
    GetObjectW(decoded, sizeof(section), &section);
    const UINT stride = pictureWidth * 4;
    if (FAILED(converter->CopyPixels(nullptr, stride, stride * pictureHeight,
                                     static_cast<BYTE*>(section.dsBm.bmBits)))) {
        DeleteObject(decoded);
        return nullptr;
    }
    // GDI's halftone stretch averages the pixels that each target pixel covers, growing or
    // shrinking alike.
    HBITMAP stretched = Dib(width, height);
    HDC from = CreateCompatibleDC(nullptr);
    HDC to = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFrom = SelectObject(from, decoded);
    HGDIOBJ oldTo = stretched != nullptr ? SelectObject(to, stretched) : nullptr;
    if (stretched != nullptr) {
        SetStretchBltMode(to, HALFTONE);
        SetBrushOrgEx(to, 0, 0, nullptr);
        StretchBlt(to, 0, 0, width, height, from, 0, 0, static_cast<int>(pictureWidth),
                   static_cast<int>(pictureHeight), SRCCOPY);
        SelectObject(to, oldTo);
    }
    SelectObject(from, oldFrom);
    DeleteDC(to);
    DeleteDC(from);
    DeleteObject(decoded);
    return stretched;
}

}  // namespace varno::win32

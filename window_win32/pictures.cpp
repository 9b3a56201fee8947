// The window's pictures, compiled in as resources and decoded by the system's imaging
// component (WIC), stretched to the size of their frames.
#include "pictures.h"

#include <string>

#include "system/utf16_windows.h"

namespace varno::win32 {

using Microsoft::WRL::ComPtr;

namespace {

// A 32-bit top-down DIB, the layout that WIC hands its pixels over in.
Bitmap Dib(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height puts the first row in memory at the top; a positive one would show the
    // picture upside down.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    // The pixels belong to the bitmap and are freed with it. Their address is dropped here, and
    // Stretched gets it back from GetObjectW. On failure the Bitmap is empty.
    return Bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0));
}

// GDI's halftone stretch averages the pixels that each target pixel covers, growing or
// shrinking alike.
void Stretch(const Bitmap& from, int fromWidth, int fromHeight, const Bitmap& to, int width,
             int height) {
    const MemoryDc fromDc(CreateCompatibleDC(nullptr));
    const MemoryDc toDc(CreateCompatibleDC(nullptr));
    // Declared after the device contexts, so both selections are undone before the contexts are
    // deleted.
    const Selection fromPicture(fromDc.Get(), from.Get());
    const Selection toPicture(toDc.Get(), to.Get());
    SetStretchBltMode(toDc.Get(), HALFTONE);
    // Windows asks for the brush origin to be set again after HALFTONE is chosen, or the brush may
    // be misaligned.
    SetBrushOrgEx(toDc.Get(), 0, 0, nullptr);
    StretchBlt(toDc.Get(), 0, 0, width, height, fromDc.Get(), 0, 0, fromWidth, fromHeight, SRCCOPY);
}

}  // namespace

// The result is not checked: on failure factory_ stays null, and Stretched returns an empty
// picture for every name.
Pictures::Pictures() {
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                     IID_PPV_ARGS(factory_.GetAddressOf()));
}

Bitmap Pictures::Stretched(std::string_view name, int width, int height) const {
    if (factory_ == nullptr || width <= 0 || height <= 0) {
        return {};
    }
    const std::wstring resource = WidenUtf8(name);
    // Resource memory belongs to the program's module and stays for its whole life, so nothing
    // here frees it. The stream reads it in place, without a copy.
    HRSRC found = FindResourceW(nullptr, resource.c_str(), RT_RCDATA);
    HGLOBAL loaded = found != nullptr ? LoadResource(nullptr, found) : nullptr;
    auto* bytes = static_cast<BYTE*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    if (bytes == nullptr) {
        return {};
    }
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    UINT pictureWidth = 0;
    UINT pictureHeight = 0;
    // Each step needs what the one before it made, and the first failure ends the chain. The
    // ComPtrs release whatever was made by then.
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
        return {};
    }
    const Bitmap decoded = Dib(static_cast<int>(pictureWidth), static_cast<int>(pictureHeight));
    if (!decoded) {
        return {};
    }
    DIBSECTION section{};
    GetObjectW(decoded.Get(), sizeof(section), &section);
    // Four bytes a pixel keep each row a multiple of four, as a DIB requires, so no padding is
    // needed: 10 pixels take 40 bytes.
    const UINT stride = pictureWidth * 4;
    if (FAILED(converter->CopyPixels(nullptr, stride, stride * pictureHeight,
                                     static_cast<BYTE*>(section.dsBm.bmBits)))) {
        return {};
    }
    // A second bitmap of the frame's size; the decoded one is freed on return. Where this one
    // cannot be made, the empty Bitmap is returned.
    Bitmap stretched = Dib(width, height);
    if (stretched) {
        Stretch(decoded, static_cast<int>(pictureWidth), static_cast<int>(pictureHeight), stretched,
                width, height);
    }
    return stretched;
}

}  // namespace varno::win32

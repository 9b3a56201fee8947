// The window frmVarno as plain data, with no toolkit in it: its own values and every control,
// front to back. The Qt window and the Windows window are both laid out from this table, so a
// change of place, colour, text or stacking is made here once.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace varno::form {

inline constexpr int kTwipsPerInch = 1440;

struct Rgb {
    int red;
    int green;
    int blue;
};

// A rectangle in twips from the top-left corner of the client area.
struct TwipsRect {
    int left;
    int top;
    int width;
    int height;
};

struct Font {
    std::string_view face;
    double points;
    bool bold;
    int charset;  // 204: Cyrillic
};

enum class Kind { Timer, TextBox, Label, PictureFrame };

struct Control {
    std::string_view name;
    Kind kind;
    TwipsRect place{};  // none for a timer
    int interval = 0;   // milliseconds, timers only
    // A file of art/, compiled into the program and stretched to `place`. None: a hotspot
    // that draws nothing and only catches the mouse.
    std::string_view picture{};
    std::string_view caption{};  // the text at design time
    std::string_view tooltip{};
    std::optional<Rgb> background{};  // none: transparent
    Rgb foreground{};
    std::optional<Font> font{};  // none: the form's font
    // What a screen reader says of the control; a hotspot draws nothing that would tell it.
    std::string_view accessibleName{};
    std::string_view accessibleDescription{};
};

struct Form {
    std::string_view name;
    std::string_view caption;  // never drawn: there is no title bar
    int width;                 // of the client area, in twips
    int height;
    Rgb background;
    std::string_view icon;  // a file of art/, 32 x 32 in 16 colours
    // The labels' face. Arial and Linux's Liberation Sans share their metrics, so the hint
    // keeps to its one row and the panel's eleven rows fit on both systems.
    Font font;
};

inline constexpr Form kForm{
    .name = "frmVarno",
    .caption = "Form1",
    .width = 8400,
    .height = 5955,
    .background = {0, 0, 0},
    .icon = "varno.ico",
    .font = {.face = "Arial", .points = 8, .bold = false, .charset = 204},
};

inline constexpr Rgb kScreenGreen{0, 255, 0};

// Front to back: each control lies above all that follow it. The text box is a window of its
// own and so lies above every picture and label whatever its place here.
inline constexpr std::array<Control, 17> kControls{{
    {.name = "Timer2", .kind = Kind::Timer, .interval = 10},
    {.name = "Timer1", .kind = Kind::Timer, .interval = 100},
    {.name = "txtMessage",
     .kind = Kind::TextBox,
     .place = {600, 4080, 5175, 1215},
     .background = Rgb{64, 64, 64},
     .foreground = kScreenGreen,
     .font = Font{.face = "MS Sans Serif", .points = 9.75, .bold = true, .charset = 204},
     .accessibleName = "Текст сообщения",
     .accessibleDescription = "Наберите здесь сообщение и нажмите «Отправить сообщение»"},
    {.name = "lblInfo",
     .kind = Kind::Label,
     .place = {120, 5640, 3975, 255},
     .caption = "Нажмите на кнопку, для отправки сообщения -->>",
     .foreground = {128, 128, 0}},
    {.name = "imgAddMessage",
     .kind = Kind::PictureFrame,
     .place = {7440, 5400, 375, 375},
     .accessibleName = "Отправить сообщение",
     .accessibleDescription = "Добавляет набранный текст в конец файла сообщений"},
    {.name = "Image6",
     .kind = Kind::PictureFrame,
     .place = {5280, 120, 615, 615},
     .picture = "Image6.jpg"},
    {.name = "imgClose",
     .kind = Kind::PictureFrame,
     .place = {7320, 240, 615, 255},
     .accessibleName = "Закрыть программу",
     .accessibleDescription = "Сразу завершает программу"},
    {.name = "imgClose1",
     .kind = Kind::PictureFrame,
     .place = {6000, 120, 2175, 495},
     .picture = "imgClose1.jpg"},
    {.name = "Image5",
     .kind = Kind::PictureFrame,
     .place = {240, 120, 2055, 495},
     .picture = "Image5.jpg"},
    {.name = "Image3",
     .kind = Kind::PictureFrame,
     .place = {6600, 3720, 1575, 1215},
     .picture = "Image3.jpg"},
    {.name = "imgSend",
     .kind = Kind::PictureFrame,
     .place = {6720, 5040, 1695, 975},
     .picture = "imgSend.jpg",
     .tooltip = "Отправить сообщение"},
    {.name = "imgUp",
     .kind = Kind::PictureFrame,
     .place = {7680, 840, 255, 375},
     .accessibleName = "Прокрутить вверх",
     .accessibleDescription = "Показывает сообщения на одну строку выше"},
    {.name = "imgDown",
     .kind = Kind::PictureFrame,
     .place = {7680, 1200, 255, 255},
     .accessibleName = "Прокрутить вниз",
     .accessibleDescription = "Показывает сообщения на одну строку ниже"},
    {.name = "Image2",
     .kind = Kind::PictureFrame,
     .place = {120, 3600, 6255, 2055},
     .picture = "Image2.bmp"},
    {.name = "lblMessage",
     .kind = Kind::Label,
     .place = {240, 1080, 5775, 2295},
     .caption = "Привет всем",
     .foreground = kScreenGreen,
     .accessibleName = "Сообщения",
     .accessibleDescription = "Одиннадцать строк файла сообщений"},
    {.name = "Image1",
     .kind = Kind::PictureFrame,
     .place = {120, 840, 7860, 2655},
     .picture = "Image1.bmp"},
    {.name = "Image4",
     .kind = Kind::PictureFrame,
     .place = {7800, 2520, 615, 1095},
     .picture = "Image4.jpg"},
}};

// The control of that name; a name not in the table does not compile where it is constant,
// and throws where it is not: no lookup falls back on another control.
constexpr const Control& Named(std::string_view name) {
    for (const Control& control : kControls) {
        if (control.name == name) {
            return control;
        }
    }
    throw std::invalid_argument("no control of that name");
}

// Where `control`, an entry of kControls, stands in it; a window keeps what it makes of each
// control in an array of the table's order.
constexpr std::size_t IndexOf(const Control& control) {
    return static_cast<std::size_t>(&control - kControls.data());
}

}  // namespace varno::form

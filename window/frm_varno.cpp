// The window frmVarno: its controls, its ten events and the hint slide.
#include "frm_varno.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <utility>

#include "accessibility.h"
#include "module1.h"
#include "panel_text.h"
#include "skip_taskbar.h"
#include "twips.h"
#include "typed_text.h"

namespace varno {
namespace {

// Each new control goes below all placed before it, so the controls stack in the order
// they are placed, the first in front.
template <typename Control>
Control* Place(Control* control, const char* name, QRect geometry) {
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(geometry);
    control->lower();
    return control;
}

QTimer* MakeTimer(QObject* owner, const char* name, int interval) {
    auto* timer = new QTimer(owner);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(interval);
    return timer;
}

void SetTextColour(QWidget* widget, QColor colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

void MakeTransparentPlainLabel(QLabel* label) {
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setFocusPolicy(Qt::NoFocus);
}

QFont MessageBoxFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(9.75);
    font.setBold(true);
    return font;
}

}  // namespace

frmVarno::frmVarno(std::string programDirectory) : board_(std::move(programDirectory)) {
    // Where the classic face is missing, DejaVu Sans carries the Cyrillic letters.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"));
    QFont::insertSubstitution(QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"));

    setObjectName(QStringLiteral("frmVarno"));
    setWindowTitle(QStringLiteral("Form1"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(Px(8400), Px(5955));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    QIcon icon(QStringLiteral(":/varno.ico"));
    icon.addFile(QStringLiteral(":/varno.png"));
    setWindowIcon(icon);
    // The labels' face: narrow enough for the whole hint on its one row, as the classic
    // 8 pt face was, and eleven rows of it fit the panel.
    setFont(QFont(QStringLiteral("Liberation Sans"), 8));
    setFocusPolicy(Qt::NoFocus);
    InstallAccessibility();

    Timer2 = MakeTimer(this, "Timer2", 10);
    Timer1 = MakeTimer(this, "Timer1", 100);

    txtMessage = Place(new QPlainTextEdit(this), "txtMessage", TwipsRect(600, 4080, 5175, 1215));
    txtMessage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txtMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette screen = txtMessage->palette();
    screen.setColor(QPalette::Base, QColor(64, 64, 64));
    screen.setColor(QPalette::Text, QColor(0, 255, 0));
    txtMessage->setPalette(screen);
    txtMessage->setFont(MessageBoxFont());
    txtMessage->setFocusPolicy(Qt::StrongFocus);
    Describe(txtMessage, QStringLiteral("Текст сообщения"),
             QStringLiteral("Наберите здесь сообщение и нажмите «Отправить сообщение»"));

    lblInfo = Place(new TwipsLabel(this), "lblInfo", TwipsRect(120, 5640, 3975, 255));
    MakeTransparentPlainLabel(lblInfo);
    lblInfo->setText(QStringLiteral("Нажмите на кнопку, для отправки сообщения -->>"));
    SetTextColour(lblInfo, QColor(128, 128, 0));
    lblInfo->SetLeft(120);

    imgAddMessage = Place(new PictureFrame(this), "imgAddMessage", TwipsRect(7440, 5400, 375, 375));
    Describe(imgAddMessage, QStringLiteral("Отправить сообщение"),
             QStringLiteral("Добавляет набранный текст в конец файла сообщений"));
    Image6 =
        Place(new PictureFrame(this, ":/Image6.jpg"), "Image6", TwipsRect(5280, 120, 615, 615));
    imgClose = Place(new PictureFrame(this), "imgClose", TwipsRect(7320, 240, 615, 255));
    Describe(imgClose, QStringLiteral("Закрыть программу"),
             QStringLiteral("Сразу завершает программу"));
    imgClose1 = Place(new PictureFrame(this, ":/imgClose1.jpg"), "imgClose1",
                      TwipsRect(6000, 120, 2175, 495));
    Image5 =
        Place(new PictureFrame(this, ":/Image5.jpg"), "Image5", TwipsRect(240, 120, 2055, 495));
    Image3 =
        Place(new PictureFrame(this, ":/Image3.jpg"), "Image3", TwipsRect(6600, 3720, 1575, 1215));
    imgSend =
        Place(new PictureFrame(this, ":/imgSend.jpg"), "imgSend", TwipsRect(6720, 5040, 1695, 975));
    imgSend->setToolTip(QStringLiteral("Отправить сообщение"));
    imgUp = Place(new PictureFrame(this), "imgUp", TwipsRect(7680, 840, 255, 375));
    Describe(imgUp, QStringLiteral("Прокрутить вверх"),
             QStringLiteral("Показывает сообщения на одну строку выше"));
    imgDown = Place(new PictureFrame(this), "imgDown", TwipsRect(7680, 1200, 255, 255));
    Describe(imgDown, QStringLiteral("Прокрутить вниз"),
             QStringLiteral("Показывает сообщения на одну строку ниже"));
    Image2 =
        Place(new PictureFrame(this, ":/Image2.bmp"), "Image2", TwipsRect(120, 3600, 6255, 2055));

    lblMessage = Place(new NamedLabel(this), "lblMessage", TwipsRect(240, 1080, 5775, 2295));
    MakeTransparentPlainLabel(lblMessage);
    lblMessage->setText(QStringLiteral("Привет всем"));
    SetTextColour(lblMessage, QColor(0, 255, 0));
    Describe(lblMessage, QStringLiteral("Сообщения"),
             QStringLiteral("Одиннадцать строк файла сообщений"));

    Image1 =
        Place(new PictureFrame(this, ":/Image1.bmp"), "Image1", TwipsRect(120, 840, 7860, 2655));
    Image4 =
        Place(new PictureFrame(this, ":/Image4.jpg"), "Image4", TwipsRect(7800, 2520, 615, 1095));

    connect(Timer1, &QTimer::timeout, this, &frmVarno::Timer1_Timer);
    connect(Timer2, &QTimer::timeout, this, &frmVarno::Timer2_Timer);
    connect(imgAddMessage, &PictureFrame::Click, this, &frmVarno::imgAddMessage_Click);
    connect(imgClose, &PictureFrame::Click, this, &frmVarno::imgClose_Click);
    connect(imgUp, &PictureFrame::Click, this, &frmVarno::imgUp_Click);
    connect(imgUp, &PictureFrame::DblClick, this, &frmVarno::imgUp_DblClick);
    connect(imgDown, &PictureFrame::Click, this, &frmVarno::imgDown_Click);
    connect(imgDown, &PictureFrame::DblClick, this, &frmVarno::imgDown_DblClick);
    connect(Image5, &PictureFrame::MouseDown, this, &frmVarno::Image5_MouseDown);

    txtMessage->setFocus();
}

std::optional<std::string> frmVarno::Form_Load() {
    if (auto failure = board_.StartUp()) {
        return failure;
    }
    ShowPanel();
    return std::nullopt;
}

void frmVarno::ShowCentred() {
    SkipTaskbar(*this);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    move(screen.center() - rect().center());
    show();
    Timer1->start();
    Timer2->start();
}

void frmVarno::Timer1_Timer() {
    board_.PollFile();
    ShowPanel();
}

void frmVarno::Timer2_Timer() {
    SlideHint();
}

void frmVarno::imgAddMessage_Click() {
    std::string text = TypedText(*txtMessage->document());
    const std::optional<std::string> failure = board_.PostMessageText(text);
    if (text.empty()) {
        txtMessage->clear();  // the message is in the file
    }
    ShowPanel();
    if (failure) {
        QMessageBox::critical(this, QStringLiteral("varno"), QString::fromStdString(*failure));
    }
}

void frmVarno::imgClose_Click() {
    QCoreApplication::exit(0);
}

void frmVarno::imgUp_Click() {
    board_.ScrollUp();
    ShowPanel();
}

void frmVarno::imgUp_DblClick() {
    board_.ScrollUp();
    ShowPanel();
}

void frmVarno::imgDown_Click() {
    board_.ScrollDown();
    ShowPanel();
}

void frmVarno::imgDown_DblClick() {
    board_.ScrollDown();
    ShowPanel();
}

void frmVarno::Image5_MouseDown() {
    WId hWnd = winId();
    StartWindowMove(hWnd);
}

void frmVarno::SlideHint() {
    const auto step = static_cast<std::int16_t>(board_.intHintDir * 10);
    lblInfo->SetLeft(static_cast<float>(step) + lblInfo->Left());
    if (lblInfo->Left() > 3800) {
        board_.intHintDir = -1;
    }
    if (lblInfo->Left() < 3000 && board_.intHintDir == -1) {
        Timer2->setInterval(0);
        Timer2->stop();  // a running Qt timer at interval 0 would fire without pause
    }
}

void frmVarno::ShowPanel() {
    if (board_.strView == shownView_) {
        return;
    }
    shownView_ = board_.strView;
    lblMessage->setText(PanelText(*shownView_));
}

}  // namespace varno

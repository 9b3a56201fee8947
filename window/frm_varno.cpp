// The window frmVarno: its controls, its ten events and the hint slide.
#include "frm_varno.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <utility>

#include "accessibility.h"
#include "message_file_watcher.h"
#include "picture_frame.h"
#include "skip_taskbar.h"
#include "text_conversion.h"
#include "twips.h"
#include "twips_label.h"
#include "window_move.h"

namespace varno {
namespace {

// Builds the window from the form table and joins its controls to the board and the hint slide,
// which decide what changes. A poll or a post is handed to board_, whose worker reports back
// through a queued call to BoardResults; Show then applies the outcome. Scrolling returns its
// changes directly and goes through the same Show. Form_Load must succeed before ShowCentred,
// which starts the watcher's thread and the two timers.
QColor Colour(form::Rgb rgb) {
    return {rgb.red, rgb.green, rgb.blue};
}

QFont QtFont(const form::Font& font) {
    QFont qt(FromUtf8(font.face));
    qt.setPointSizeF(font.points);
    qt.setBold(font.bold);
    return qt;
}

// The palette read here is a copy, so nothing changes until it is set back.
void SetTextColour(QWidget* widget, QColor colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

QWidget* MakeTextBox(QWidget* parent, const form::Control& control) {
    auto* box = new QPlainTextEdit(parent);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette screen = box->palette();
    // With no background in the table, the box keeps the Base colour of the palette it was made
    // with.
    if (control.background) {
        screen.setColor(QPalette::Base, Colour(*control.background));
    }
    screen.setColor(QPalette::Text, Colour(control.foreground));
    box->setPalette(screen);
    // Without a font of its own the box inherits the window's, set in the constructor.
    if (control.font) {
        box->setFont(QtFont(*control.font));
    }
    box->setFocusPolicy(Qt::StrongFocus);  // the one control that takes the focus
    return box;
}

// Transparent, plain text only, wrapped at its width from the top-left corner.
QWidget* MakeLabel(QWidget* parent, const form::Control& control) {
    // Only a label with an accessible name needs NamedLabel, the type that the accessibility
    // factory looks for to keep the shown text readable.
    auto* label = control.accessibleName.empty() ? new TwipsLabel(parent) : new NamedLabel(parent);
    // QLabel guesses the format by default, and a message that looks like HTML would be drawn as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setFocusPolicy(Qt::NoFocus);
    label->setText(FromUtf8(control.caption));
    SetTextColour(label, Colour(control.foreground));
    return label;
}

// Timers must not reach this: whatever is neither a text box nor a label becomes a picture frame.
// MakeControl takes the timers out first.
QWidget* MakeWidget(QWidget* parent, const form::Control& control, form::ClickRule& clicks) {
    if (control.kind == form::Kind::TextBox) {
        return MakeTextBox(parent, control);
    }
    if (control.kind == form::Kind::Label) {
        return MakeLabel(parent, control);
    }
    return new PictureFrame(parent, control, clicks);
}

}  // namespace

frmVarno::frmVarno(std::string programDirectory)
    : board_(std::move(programDirectory),
             // From the worker's thread: a queued call, run on this window's own thread.
             [this] {
                 // Queued, because widgets may be touched only on the thread that owns them; the
                 // results wait until this thread's event loop runs.
                 QMetaObject::invokeMethod(this, &frmVarno::BoardResults, Qt::QueuedConnection);
             }) {
    setObjectName(FromUtf8(form::kForm.name));
    setWindowTitle(FromUtf8(form::kForm.caption));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(Px(form::kForm.width), Px(form::kForm.height));
    QPalette background = palette();
    background.setColor(QPalette::Window, Colour(form::kForm.background));
    setPalette(background);
    setAutoFillBackground(true);
    QIcon icon(QStringLiteral(":/") + FromUtf8(form::kForm.icon));
    icon.addFile(QStringLiteral(":/varno.png"));  // the same icon, for the window managers' PNG
    setWindowIcon(icon);
    setFont(QtFont(form::kForm.font));
    setFocusPolicy(Qt::NoFocus);
    // Ahead of the controls, since Qt keeps the accessible object it first makes for a widget.
    InstallAccessibility();

    for (const form::Control& control : form::kControls) {
        MakeControl(control);
    }
    // The lookups from here on need the loop above to have made and named every control.
    Timer2 = Named<QTimer>("Timer2");
    Timer1 = Named<QTimer>("Timer1");
    watcherThread_ = new QThread(this);
    // No parent, because Qt refuses to move an object that has one to another thread.
    fileWatcher = new MessageFileWatcher(QString::fromStdString(board_.MessageFilePath()), nullptr);
    fileWatcher->moveToThread(watcherThread_);
    txtMessage = Named<QPlainTextEdit>("txtMessage");
    lblInfo = Named<TwipsLabel>("lblInfo");
    imgAddMessage = Named<PictureFrame>("imgAddMessage");
    imgClose = Named<PictureFrame>("imgClose");
    Image5 = Named<PictureFrame>("Image5");
    imgUp = Named<PictureFrame>("imgUp");
    imgDown = Named<PictureFrame>("imgDown");
    lblMessage = Named<TwipsLabel>("lblMessage");

    connect(Timer1, &QTimer::timeout, this, &frmVarno::Timer1_Timer);
    connect(Timer2, &QTimer::timeout, this, &frmVarno::Timer2_Timer);
    // The watcher lives on another thread, so Qt queues this signal and the slot still runs here.
    // Timer1 keeps its own rhythm beside it.
    connect(fileWatcher, &MessageFileWatcher::Changed, this, &frmVarno::Timer1_Timer);
    connect(imgAddMessage, &PictureFrame::Click, this, &frmVarno::imgAddMessage_Click);
    connect(imgClose, &PictureFrame::Click, this, &frmVarno::imgClose_Click);
    connect(imgUp, &PictureFrame::Click, this, &frmVarno::imgUp_Click);
    connect(imgUp, &PictureFrame::DblClick, this, &frmVarno::imgUp_Click);
    connect(imgDown, &PictureFrame::Click, this, &frmVarno::imgDown_Click);
    connect(imgDown, &PictureFrame::DblClick, this, &frmVarno::imgDown_Click);
    connect(Image5, &PictureFrame::MouseDown, this, &frmVarno::Image5_MouseDown);

    txtMessage->setFocus();
}

// After a failed Form_Load the thread has never started, so no event loop would carry out a
// deleteLater and the watcher is deleted directly. Once the thread runs, it must be waited for, as
// a QThread may not be destroyed while running.
frmVarno::~frmVarno() {
    if (!watcherThread_->isRunning()) {
        delete fileWatcher;
        return;
    }
    // On its own thread, where its timers run: the thread's end deletes it.
    fileWatcher->deleteLater();
    watcherThread_->quit();
    watcherThread_->wait();
}

// A timer gets its name and interval but is not started; ShowCentred does that.
void frmVarno::MakeControl(const form::Control& control) {
    if (control.kind == form::Kind::Timer) {
        auto* timer = new QTimer(this);
        timer->setObjectName(FromUtf8(control.name));
        timer->setInterval(control.interval);
        return;
    }
    QWidget* widget = MakeWidget(this, control, clicks_);
    widget->setObjectName(FromUtf8(control.name));
    const form::TwipsRect& place = control.place;
    widget->setGeometry(TwipsRect(place.left, place.top, place.width, place.height));
    widget->lower();  // below every control made before it: the table runs front to back
    if (auto* label = qobject_cast<TwipsLabel*>(widget)) {
        // SlideHint later reads this position back through Left(), in twips and not in pixels.
        label->SetLeft(static_cast<float>(place.left));
    }
    if (!control.tooltip.empty()) {
        widget->setToolTip(FromUtf8(control.tooltip));
    }
    if (!control.accessibleName.empty()) {
        Describe(widget, FromUtf8(control.accessibleName), FromUtf8(control.accessibleDescription));
    }
}

// By the table's own name, so that a name missing from the table throws at once.
template <typename Control>
Control* frmVarno::Named(std::string_view name) const {
    // The type must fit as well as the name: findChild gives null when the child of that name is
    // of another class.
    return findChild<Control*>(FromUtf8(form::Named(name).name), Qt::FindDirectChildrenOnly);
}

// On failure the panel stays unfilled and the report goes to the caller, which must not go on to
// ShowCentred.
std::optional<std::string> frmVarno::Form_Load() {
    hint_.StartUp();
    if (auto failure = board_.StartUp()) {
        return failure;
    }
    ShowPanel();
    return std::nullopt;
}

void frmVarno::ShowCentred() {
    SkipTaskbar(*this);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // On a 1920 by 1080 screen at the origin, a window of 400 by 300 pixels has its centre at
    // (199, 149) and the screen at (959, 539), so it goes to (760, 390).
    move(screen.center() - rect().center());
    // Watching before the window shows, so that no change made from here on goes unseen; a
    // share that does not answer holds the start with the window not yet shown.
    watcherThread_->start();
    // The thread must be started first: a blocking call waits for the other event loop to run it
    // and would otherwise never return. Start runs over there because a QTimer can be started only
    // from its own thread.
    QMetaObject::invokeMethod(fileWatcher, &MessageFileWatcher::Start,
                              Qt::BlockingQueuedConnection);
    show();
    Timer1->start();
    Timer2->start();
}

// Also the slot for the watcher's Changed. Nothing is shown here; what the poll finds arrives in
// BoardResults.
void frmVarno::Timer1_Timer() {
    board_.Tick();
}

void frmVarno::Timer2_Timer() {
    SlideHint();
}

// The box is left as it is; its text is replaced only when a later Show carries a new one.
void frmVarno::imgAddMessage_Click() {
    board_.Send(TypedText(*txtMessage->document()));
}

// The window goes at once; main() ends the program without waiting on the share.
void frmVarno::imgClose_Click() {
    // The exit code 0 becomes the result of exec() in main().
    hide();
    QCoreApplication::exit(0);
}

void frmVarno::imgUp_Click() {
    Show(board_.ScrollUp());
}

void frmVarno::imgDown_Click() {
    Show(board_.ScrollDown());
}

void frmVarno::Image5_MouseDown() {
    WId hWnd = winId();
    StartWindowMove(hWnd);
}

// The label holds the position and hint_ decides the step. The last position is set before the
// timer stops, so the hint rests where the slide ended.
void frmVarno::SlideHint() {
    float left = lblInfo->Left();
    const bool stops = hint_.SlideHint(left);
    lblInfo->SetLeft(left);
    if (stops) {
        Timer2->setInterval(0);
        Timer2->stop();  // a running Qt timer at interval 0 would fire without pause
    }
}

// The box is read when the results arrive, not when the post was sent, so the board sees whatever
// has been typed in between.
void frmVarno::BoardResults() {
    Show(board_.TakeResults(TypedText(*txtMessage->document())));
}

void frmVarno::ShowPanel() {
    SetTextAndTell(lblMessage, PanelText(board_.View()));
}

// The report comes last because the message box runs its own event loop until it is closed: the
// box and the panel are already up to date behind it. Timers and queued results still run
// meanwhile, so Show can be entered again.
void frmVarno::Show(form::WindowChanges changes) {
    if (changes.box) {
        txtMessage->setPlainText(FromUtf8(*changes.box));
        // setPlainText puts the cursor at the start; at the end, the user can type on after the
        // new text.
        txtMessage->moveCursor(QTextCursor::End);
    }
    if (changes.panel) {
        ShowPanel();
    }
    if (changes.report) {
        QMessageBox::critical(this, QStringLiteral("varno"),
                              QString::fromStdString(*changes.report));
    }
}

}  // namespace varno

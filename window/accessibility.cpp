// The accessible side of the hotspots and of a named label. A hotspot draws nothing and is
// only a place that catches clicks, so Qt would show it as an empty pane; and Qt shows a
// label that is given a name by that name alone, which for the panel would hide the messages.
#include "accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

#include "picture_frame.h"

namespace varno {
namespace {

// A hotspot as a button whose press is the click it stands for.
class HotspotAccessible : public QAccessibleWidget {
public:
    explicit HotspotAccessible(PictureFrame* hotspot)
        : QAccessibleWidget(hotspot, QAccessible::Button) {}

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& action) override {
        if (action == pressAction()) {
            emit static_cast<PictureFrame*>(widget())->Click();
        }
    }
};

// The shown text of a named label, as its value and as plain text that cannot be edited or
// selected.
class NamedLabelAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit NamedLabelAccessible(NamedLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Value ? Shown() : QAccessibleWidget::text(kind);
    }

    QString text(int startOffset, int endOffset) const override {
        return Shown().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Shown().size()); }
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    QString Shown() const { return static_cast<QLabel*>(widget())->text(); }
};

QAccessibleInterface* WindowControls(const QString&, QObject* object) {
    if (auto* frame = qobject_cast<PictureFrame*>(object); frame != nullptr && frame->IsHotspot()) {
        return new HotspotAccessible(frame);
    }
    if (auto* label = qobject_cast<NamedLabel*>(object); label != nullptr) {
        return new NamedLabelAccessible(label);
    }
    return nullptr;
}

}  // namespace

void InstallAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(WindowControls);
        return true;
    }();
    (void)installed;
}

void SetTextAndTell(QLabel* label, const QString& text) {
    const QString before = label->text();
    label->setText(text);
    if (before != text) {
        QAccessibleTextUpdateEvent event(label, 0, before, text);
        QAccessible::updateAccessibility(&event);
    }
}

void Describe(QWidget* control, const QString& name, const QString& description) {
    control->setAccessibleName(name);
    control->setAccessibleDescription(description);
}

}  // namespace varno

/*
 * Builds the formatting toolbar's items once, in the constructor, tags them so applyTextAttributes
 * can find them again, and wires each button's action. Bold, italic and underline build an
 * execFormattingCommand script and evaluate it in the delegate's editor web view. Colour, list,
 * baseline and photo hand their own item to the delegate instead. The delegate is held weakly and
 * looked up on every tap, so a tap with no delegate does nothing.
 */
#include "app/cards/GlobalEditCardToolbar.h"

#include "app/views/BarItemImages.h"
#include "platform/ui/drawing/Image.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/web/WebView.h"

namespace {

// Each call makes a new item, so every gap between two buttons is its own 22-point spacer.
std::shared_ptr<BarButtonItem> fixedSpace() {
    auto space = BarButtonItem::withSystemItem(BarButtonSystemItem::FixedSpace);
    space->setWidth(22);
    return space;
}

// Returns the item so that it can be made and tagged in one expression.
std::shared_ptr<BarButtonItem> tagged(std::shared_ptr<BarButtonItem> item, std::int64_t tag) {
    item->setTag(tag);
    return item;
}

}  // namespace

Color GlobalEditCardToolbar::activeTint() {
    return Color::systemRedColor();
}

Color GlobalEditCardToolbar::inactiveTint() {
    return Color(0, 0.47843137254901963, 1, 1);
}

// With autoresizing translation off, constraints rather than this initial frame decide the
// toolbar's size.
GlobalEditCardToolbar::GlobalEditCardToolbar() : toolbar_(std::make_shared<Toolbar>(Rect(0, 0, 1000, 44))) {
    toolbar_->setTranslatesAutoresizingMaskIntoConstraints(false);
    const auto plain = BarButtonItemStyle::Plain;
    auto color = tagged(BarButtonItem::withImage(barItemImage("TextColorIcon"), plain), kColorTag);
    auto bold = tagged(BarButtonItem::withTitle("B", plain), kBoldTag);
    auto italic = tagged(BarButtonItem::withTitle("I", plain), kItalicTag);
    auto underline = tagged(BarButtonItem::withImage(barItemImage("UnderlineTemplate"), plain), kUnderlineTag);
    auto list = tagged(BarButtonItem::withImage(barItemImage("GenericListTemplate"), plain), kListTag);
    auto baseline = tagged(BarButtonItem::withTitle("x²", plain), kBaselineTag);
    auto photo = tagged(BarButtonItem::withImage(barItemImage("PhotoIconTemplate"), plain), kPhotoTag);
    // Colour and photo are never tinted again. List keeps its default tint until
    // applyTextAttributes first runs.
    for (const auto& item : {bold, italic, underline, baseline}) item->setTintColor(inactiveTint());
    // Letters and pictures are read by what they do.
    color->setAccessibilityLabel(std::string("Text Color"));
    bold->setAccessibilityLabel(std::string("Bold"));
    italic->setAccessibilityLabel(std::string("Italic"));
    list->setAccessibilityLabel(std::string("List"));
    baseline->setAccessibilityLabel(std::string("Superscript and Subscript"));
    photo->setAccessibilityLabel(std::string("Insert Image"));

    // Each item owns its action. Capturing the item strongly inside that action would keep it
    // alive in a cycle, so the pop-ups get it through a weak pointer.
    std::weak_ptr<BarButtonItem> weakColor = color, weakList = list, weakBaseline = baseline, weakPhoto = photo;
    color->setAction([this, weakColor](BarButtonItem&) {
        if (auto target = delegate()) target->popUpColorOptions(weakColor.lock());
    });
    bold->setAction([this](BarButtonItem&) { boldAction(); });
    italic->setAction([this](BarButtonItem&) { italicAction(); });
    underline->setAction([this](BarButtonItem&) { underlineAction(); });
    list->setAction([this, weakList](BarButtonItem&) {
        if (auto target = delegate()) target->popUpListOptions(weakList.lock());
    });
    baseline->setAction([this, weakBaseline](BarButtonItem&) {
        if (auto target = delegate()) target->popUpBaselineOptions(weakBaseline.lock());
    });
    photo->setAction([this, weakPhoto](BarButtonItem&) {
        if (auto target = delegate()) target->insertPhoto(weakPhoto.lock());
    });
    auto flexible = [] { return BarButtonItem::withSystemItem(BarButtonSystemItem::FlexibleSpace); };
    // The formatting group sits between two flexible spaces, which keeps photo at the far edge,
    // with 22-point gaps between the group's buttons.
    toolbar_->setItems({flexible(), color, fixedSpace(), bold, fixedSpace(), italic, fixedSpace(), underline,
                        fixedSpace(), list, fixedSpace(), baseline, flexible(), photo});
}

// A linear scan of the current items. Tags such as kOrderedListTag have no button here, so they
// give null.
std::shared_ptr<BarButtonItem> GlobalEditCardToolbar::barButtonItem(std::int64_t withTag) const {
    for (const auto& item : toolbar_->items())
        if (item->tag() == withTag) return item;
    return nullptr;
}

void GlobalEditCardToolbar::applyTextAttributes(const TextAttributes& attributes) {
    // Tags with no item are skipped quietly.
    auto tint = [this](std::int64_t tag, bool active) {
        if (auto item = barButtonItem(tag)) item->setTintColor(active ? activeTint() : inactiveTint());
    };
    tint(kBoldTag, attributes.isBold);
    tint(kItalicTag, attributes.isItalic);
    tint(kUnderlineTag, attributes.isUnderline);
    // One button stands for two states. With isBold and isSubscript set, bold and baseline turn
    // active while italic, underline and list go inactive.
    tint(kBaselineTag, attributes.isSuperscript || attributes.isSubscript);
    tint(kListTag, attributes.isOrderedList || attributes.isUnorderedList);
}

std::string GlobalEditCardToolbar::formattingCommandScript(const std::string& name) {
    return "window.fcEditor.execFormattingCommand('" + name + "')";
}

std::string GlobalEditCardToolbar::formattingCommandScript(const std::string& name, const std::string& value) {
    return "window.fcEditor.execFormattingCommand('" + name + "', '" + value + "')";
}

// Fire and forget: the script's result is not awaited. Without a delegate or web view, nothing is
// sent.
void GlobalEditCardToolbar::sendCommand(const std::string& name) {
    auto target = delegate();
    if (!target) return;
    if (auto webView = target->editorWebView()) webView->evaluateJavaScript(formattingCommandScript(name));
}

void GlobalEditCardToolbar::boldAction() {
    sendCommand("bold");
}

void GlobalEditCardToolbar::italicAction() {
    sendCommand("italic");
}

void GlobalEditCardToolbar::underlineAction() {
    sendCommand("underline");
}

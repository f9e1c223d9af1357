/*
 * Fills a new assistant item with undo and redo as one leading group and Paste as one trailing
 * group; a text field creates its item on first use.
 */
#include "platform/ui/input/TextInputAssistantItem.h"

TextInputAssistantItem::TextInputAssistantItem() {
    leading_.push_back({{BarButtonItem::withSystemItem(BarButtonSystemItem::Undo),
                         BarButtonItem::withSystemItem(BarButtonSystemItem::Redo)}});
    trailing_.push_back({{BarButtonItem::withTitle("Paste", BarButtonItemStyle::Plain)}});
}

#include "platform/ui/controls/TextField.h"

TextInputAssistantItem& TextField::inputAssistantItem() {
    if (!inputAssistantItem_) inputAssistantItem_ = std::make_shared<TextInputAssistantItem>();
    return *inputAssistantItem_;
}

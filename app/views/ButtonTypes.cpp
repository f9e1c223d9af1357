/*
 * Builds the card editor's navigation-bar button list: a starting set chosen by presentation mode,
 * then removals in turn for clearAll, the horizontal size class, edit permission and document
 * format, each of which keeps the order of what remains.
 */
#include "app/views/ButtonTypes.h"

#include <algorithm>
#include <initializer_list>

namespace {
// Erases every occurrence of each listed type in place; listed types that are not present are
// simply passed over.
void removeAll(std::vector<EditCardButtonType>& types, std::initializer_list<EditCardButtonType> removed) {
    types.erase(std::remove_if(types.begin(), types.end(),
                               [&](EditCardButtonType t) {
                                   return std::find(removed.begin(), removed.end(), t) != removed.end();
                               }),
                types.end());
}
}  // namespace

std::vector<EditCardButtonType> editCardButtonTypes(UserInterfaceSizeClass horizontalSizeClass, bool canEditCards,
                                                    bool isCurrentFormatDocument, EditCardPresentationMode mode,
                                                    bool cardEditorSuppressesButtons, bool clearAll) {
    using enum EditCardButtonType;
    std::vector<EditCardButtonType> types;
    switch (mode) {
        case EditCardPresentationMode::coverCard:
        case EditCardPresentationMode::blank:
            // Cards can be added to the list shown beside it (an empty topic's
            // first card, too): on a wide screen with the two add buttons.
            types = {add, addStudyCard, addTopicCard, share};
            break;
        case EditCardPresentationMode::cardEditor:
            if (!cardEditorSuppressesButtons) types = {previous, next, add, addStudyCard, addTopicCard, share};
            break;
        case EditCardPresentationMode::singleCardModalEditor:
            types = {doneEditingModally};
            break;
    }
    // Emptying here, before the filters, leaves them nothing to remove, so clearAll always gives
    // an empty list.
    if (clearAll) types.clear();
    // Example: cardEditor at compact width keeps previous, next and add, and without edit
    // permission only previous and next remain.
    if (horizontalSizeClass == UserInterfaceSizeClass::Compact)
        removeAll(types, {share, addStudyCard, addTopicCard});
    else
        removeAll(types, {previous, next, add});
    if (!canEditCards) removeAll(types, {add, addStudyCard, addTopicCard});
    if (!isCurrentFormatDocument) removeAll(types, {share});
    return types;
}

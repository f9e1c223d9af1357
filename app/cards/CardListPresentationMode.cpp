/*
 * Describes what a card list shows as a tagged value: the deck's top-level cards, a topic, grouped
 * views of either, a group's content, filtered results, or a title being edited. Each factory sets
 * the tag and only the fields that tag reads. The wrapping modes (both group-for modes,
 * filteredCards and editingTitle) keep the mode they were built from in a shared immutable box, so
 * modes form a chain. The cards, titleText, flag and description queries answer from their own
 * fields or pass the question down that chain. Title and edit flags depend on whether the document
 * is a flashcards document.
 */
#include "app/cards/CardListPresentationMode.h"

#include "documents/FIDeckDocument.h"
#include "documents/FIFlashcardsDocument.h"
#include "model/FCDeck.h"
#include "model/FCHtmlToPlainTextValueTransformer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FatalError.h"

namespace {

// cards() returns a reference, so every case without a document, deck or topic needs an empty
// array that outlives the call; a local would dangle.
const FCCardArray& noCards() {
    static const FCCardArray empty;
    return empty;
}

// Used only by description(); the trailing return covers values outside the listed enumerators.
const char* tagName(PresentationMode::Tag tag) {
    switch (tag) {
        case PresentationMode::Tag::topLevelCards:
            return "topLevelCards";
        case PresentationMode::Tag::topic:
            return "topic";
        case PresentationMode::Tag::groupForTopLevelCards:
            return "groupForTopLevelCards";
        case PresentationMode::Tag::groupForTopic:
            return "groupForTopic";
        case PresentationMode::Tag::groupContent:
            return "groupContent";
        case PresentationMode::Tag::filteredCards:
            return "filteredCards";
        case PresentationMode::Tag::editingTitle:
            return "editingTitle";
    }
    return "";
}

}  // namespace

PresentationMode PresentationMode::topLevelCards(std::shared_ptr<FIDeckDocument> document) {
    PresentationMode mode;
    mode.tag_ = Tag::topLevelCards;
    mode.document_ = std::move(document);
    return mode;
}

PresentationMode PresentationMode::topic(std::shared_ptr<FIDeckDocument> document, std::shared_ptr<FCTopicCard> topic) {
    PresentationMode mode;
    mode.tag_ = Tag::topic;
    mode.document_ = std::move(document);
    mode.topic_ = std::move(topic);
    return mode;
}

PresentationMode PresentationMode::groupForTopLevelCards(std::shared_ptr<FIDeckDocument> document, FCCardArray groups,
                                                         PresentationMode originalPresentationMode) {
    PresentationMode mode;
    mode.tag_ = Tag::groupForTopLevelCards;
    mode.document_ = std::move(document);
    mode.cards_ = std::move(groups);
    // The box is shared and const, so copying a mode copies one pointer rather than the whole
    // wrapped chain.
    mode.box_ = std::make_shared<const PresentationModeBox>(PresentationModeBox{std::move(originalPresentationMode)});
    return mode;
}

PresentationMode PresentationMode::groupForTopic(std::shared_ptr<FIDeckDocument> document,
                                                 std::shared_ptr<FCTopicCard> originalTopic, FCCardArray groups,
                                                 PresentationMode originalPresentationMode) {
    PresentationMode mode;
    mode.tag_ = Tag::groupForTopic;
    mode.document_ = std::move(document);
    mode.topic_ = std::move(originalTopic);
    mode.cards_ = std::move(groups);
    mode.box_ = std::make_shared<const PresentationModeBox>(PresentationModeBox{std::move(originalPresentationMode)});
    return mode;
}

PresentationMode PresentationMode::groupContent(std::shared_ptr<FIDeckDocument> document,
                                                std::shared_ptr<FCTopicCard> group) {
    PresentationMode mode;
    mode.tag_ = Tag::groupContent;
    mode.document_ = std::move(document);
    mode.topic_ = std::move(group);
    return mode;
}

// No document is stored here, so anything needing one comes from the wrapped mode through the box.
PresentationMode PresentationMode::filteredCards(PresentationMode originalPresentationMode, FCCardArray filteredCards) {
    PresentationMode mode;
    mode.tag_ = Tag::filteredCards;
    mode.cards_ = std::move(filteredCards);
    mode.box_ = std::make_shared<const PresentationModeBox>(PresentationModeBox{std::move(originalPresentationMode)});
    return mode;
}

// editingTitle may wrap neither filteredCards nor another editingTitle, so it sits directly on a
// plain or grouping mode; breaking either rule stops the program through fatalError.
PresentationMode PresentationMode::editingTitle(PresentationMode originalPresentationMode,
                                                std::shared_ptr<View> overlay) {
    if (originalPresentationMode.is(Tag::filteredCards))
        fatalError("Editing the title while filtering cards not supported");
    if (originalPresentationMode.is(Tag::editingTitle))
        fatalError("Unerlying presentation mode is already 'editingTitle'");
    PresentationMode mode;
    mode.tag_ = Tag::editingTitle;
    mode.overlay_ = std::move(overlay);
    mode.box_ = std::make_shared<const PresentationModeBox>(PresentationModeBox{std::move(originalPresentationMode)});
    return mode;
}

// Returns nullptr for topLevelCards, topic and groupContent, which are built without a box.
const PresentationMode* PresentationMode::originalPresentationMode() const {
    return box_ ? &box_->wrappedPresentationMode : nullptr;
}

bool PresentationMode::isFlashcardsDocument() const {
    return dynamic_cast<FIFlashcardsDocument*>(document_.get()) != nullptr;
}

// The returned reference points into the deck, the topic or this mode, so it is only valid while
// that owner lives. In the group modes cards_ holds the groups, not the cards inside them.
const FCCardArray& PresentationMode::cards() const {
    switch (tag_) {
        case Tag::topLevelCards: {
            auto deck = document_ ? document_->deck() : nullptr;
            // The document keeps its deck; the reference stays valid while it does.
            return deck ? deck->cards() : noCards();
        }
        case Tag::topic:
        case Tag::groupContent:
            return topic_ ? *topic_->cards() : noCards();
        case Tag::groupForTopLevelCards:
        case Tag::groupForTopic:
        case Tag::filteredCards:
            return cards_;
        case Tag::editingTitle:
            // editingTitle has no cards of its own. For example, editingTitle over topic(doc, t)
            // returns t's cards.
            return box_->wrappedPresentationMode.cards();
    }
    return noCards();
}

// For a flashcards document the title is the file name without its extension, e.g. "Spanish.<ext>"
// gives "Spanish", so moving the file changes the title. Other documents use the deck's legacy
// title, or "" when there is none.
std::string PresentationMode::deckTitle(const FIDeckDocument& document) {
    if (dynamic_cast<const FIFlashcardsDocument*>(&document)) {
        return document.fileURL().URLByDeletingPathExtension().lastPathComponent();
    }
    auto deck = document.deck();
    return deck ? deck->legacyTitle().value_or("") : std::string();
}

// Topic titles may hold HTML. A conversion that fails or gives an empty string falls back to the
// localized "Topic".
std::string PresentationMode::topicTitle(const FCTopicCard& topic) {
    auto plain = FCHtmlToPlainTextValueTransformer::valueTransformerForCurrentThread().transformedValue(
        topic.title().value_or(""));
    if (plain && !plain->empty()) return *plain;
    return Bundle::main().localizedString("CardListEmtpyTopicTitle", "Topic");
}

std::string PresentationMode::titleText() const {
    switch (tag_) {
        case Tag::topLevelCards:
        case Tag::groupForTopLevelCards:
            return document_ ? deckTitle(*document_) : std::string();
        case Tag::topic:
        case Tag::groupForTopic:
            return topic_ ? topicTitle(*topic_) : std::string();
        // Unlike topicTitle, a group's title is returned as stored, without HTML conversion or
        // fallback.
        case Tag::groupContent:
            return topic_ ? topic_->title().value_or("") : std::string();
        case Tag::filteredCards:
        case Tag::editingTitle:
            return box_->wrappedPresentationMode.titleText();
    }
    return {};
}

// Editing is offered only at topLevelCards or topic of a flashcards document; grouping, group
// content and filtering turn it off.
bool PresentationMode::isEditButtonEnabled() const {
    switch (tag_) {
        case Tag::topLevelCards:
        case Tag::topic:
            return isFlashcardsDocument();
        case Tag::editingTitle:
            return box_->wrappedPresentationMode.isEditButtonEnabled();
        default:
            return false;
    }
}

// Only groupContent hides the grouping header; editingTitle keeps whatever its wrapped mode shows.
bool PresentationMode::showsGroupingHeader() const {
    switch (tag_) {
        case Tag::groupContent:
            return false;
        case Tag::editingTitle:
            return box_->wrappedPresentationMode.showsGroupingHeader();
        default:
            return true;
    }
}

// Titles are editable in the two plain and two grouping modes, but only for flashcards documents,
// whose title is their file name.
bool PresentationMode::isTitleEditable() const {
    switch (tag_) {
        case Tag::topLevelCards:
        case Tag::topic:
        case Tag::groupForTopLevelCards:
        case Tag::groupForTopic:
            return isFlashcardsDocument();
        case Tag::editingTitle:
            return box_->wrappedPresentationMode.isTitleEditable();
        default:
            return false;
    }
}

// The tag name, any detail, then each wrapped mode after " in ". For example, editingTitle over a
// topic titled "Verbs" gives "editingTitle in topic(Verbs)", and three groups over the deck give
// "groupForTopLevelCards(3 groups) in topLevelCards".
std::string PresentationMode::description() const {
    std::string text = tagName(tag_);
    switch (tag_) {
        case Tag::topic:
        case Tag::groupForTopic:
        case Tag::groupContent:
            text += "(" + (topic_ ? topic_->title().value_or("") : std::string()) + ")";
            break;
        case Tag::groupForTopLevelCards:
            text += "(" + std::to_string(cards_.size()) + " groups)";
            break;
        case Tag::filteredCards:
            text += "(" + std::to_string(cards_.size()) + " cards)";
            break;
        default:
            break;
    }
    if (box_) text += " in " + box_->wrappedPresentationMode.description();
    return text;
}

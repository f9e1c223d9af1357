/*
 * Shows a PresentationMode's cards as table rows: study cards with their ratings drawer, topic and
 * group rows with counts and progress, and a setup row. It moves between modes for title editing,
 * grouping and search. Every mode change goes through setPresentationMode, which drops any search
 * under way, brings the edit button, header and title-editing overlay in line with the new mode
 * through applyPresentationMode, and lets go of a replaced search result or grouping on a later
 * pass of the main loop. A large tree's grouping waits for the next pass, and
 * finishPendingGrouping completes it before any other change, appearance or edit acts on the list.
 * A search runs in time-bounded slices on the main queue; each slice first checks that it is still
 * search_. Card changes are passed to the document and the delegates, and a pending search is
 * restarted after the search index is told the cards changed.
 */
#include "app/cards/CardListTableViewController.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "app/cards/CardListDetailEditor.h"
#include "app/cards/DoubleRatingsHistoryView.h"
#include "app/cards/EmtpyTableViewImpersonatorView.h"
#include "app/shell/FIAnalytics.h"
#include "app/views/ColorAdditions.h"
#include "app/views/FICardEntryView.h"
#include "app/views/FITableViewCellWithDrawer.h"
#include "app/views/TableViewCellWithProgress.h"
#include "app/views/UniversalUITextFieldDelegate.h"
#include "documents/FIDeckDocument.h"
#include "documents/FIFlashcardsDocument.h"
#include "documents/records/FCCUserDocumentSettings.h"
#include "model/FCCardArena.h"
#include "model/FCDeck.h"
#include "model/FCDifficultyGroupingStrategy.h"
#include "model/FCLastStudiedGroupingStrategy.h"
#include "model/FCReversedStudyCard.h"
#include "model/FCSpacedRepetitionGroupingStrategy.h"
#include "model/TWLogger.h"
#include "model/TWStringAdditions.h"
#include "platform/document/Document.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FatalError.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/StringUtils.h"
#include "platform/ui/application/MainLoopDelay.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/PresentationController.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controllers/TransitionCoordinator.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/input/GestureRecognizer.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/views/Label.h"
#include "platform/ui/views/LayoutConstraint.h"

namespace {

// No cards: what a list without its deck or mode lists. A reference, so that
// `deck ? deck->cards() : noCards()` reads the deck's list in place instead
// of copying it.
const FCCardArray& noCards() {
    // A function-local static is made on the first call and shared by every caller, so the
    // reference returned stays valid for the rest of the program.
    static const FCCardArray empty;
    return empty;
}

// The table header: the grouping control above the search bar, both as wide
// as the list (the table gives the header its width).
class GroupingAndSearchHeaderView : public View {
public:
    // The height bound given to the grouping control's sizeThatFits; the control takes the height
    // it asks for within this bound.
    static constexpr double kGroupingControlMaxHeight = 36;
    using View::View;
    // The children are told apart by their type, not by their order among the subviews; a child of
    // any other type keeps the frame it has.
    void layoutSubviews() override {
        View::layoutSubviews();
        // The header's width is the table's, so both children follow the list's width on every
        // layout.
        const double width = bounds().size.width;
        for (const auto& child : subviews()) {
            if (dynamic_cast<SegmentedControl*>(child.get())) {
                // As tall as its titles need (two lines in a narrow column),
                // centred above the search bar.
                const Size fits = child->sizeThatFits(Size(std::max(0.0, width - 32), kGroupingControlMaxHeight));
                // The control is offered the width less 16 points on each side, starts 16 points
                // in, and is centred in the 44-point band above the search bar: a 28-point tall
                // control gets y = (44 − 28) / 2 = 8.
                child->setFrame(Rect(16, (44 - fits.height) / 2, fits.width, fits.height));
            }
            else if (dynamic_cast<SearchBar*>(child.get()))
                child->setFrame(Rect(0, 44, width, SearchBar::kHeight));
        }
    }
};

// Seconds for the title-editing overlay to fade in, and to fade out before it is removed
// (applyPresentationMode).
constexpr double kOverlayDuration = 0.3;
// The overlay is black; this is its opacity once faded in over the list during title editing.
constexpr double kOverlayAlpha = 0.2;

// The main bundle's string for the key, with the English text as what is shown when the bundle has
// none.
std::string localized(const std::string& key, const std::string& english) {
    return Bundle::main().localizedString(key, english);
}

// The nine characters a file name may not hold.
bool containsRefusedTitleCharacter(const std::string& text) {
    // True as soon as any one of the set's characters appears; titleFieldShouldChangeCharacters
    // refuses the whole replacement then, so pasted text with one such character is refused
    // entirely.
    return text.find_first_of("<>:\"/\\|?*") != std::string::npos;
}

// Blanks and tabs off both ends (not line ends).
std::string trimmingBlanksAndTabs(const std::string& text) {
    // For "  a b\t", first is 2 and last is 4, giving substr(2, 3) = "a b". Inner blanks stay, and
    // a text of only blanks and tabs gives an empty string.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The text with its first character in upper case, in any script.
std::string withFirstCharacterUpperCased(const std::string& text) {
    // end starts past the first byte and takes in the UTF-8 continuation bytes (10xxxxxx) that
    // follow, so the whole first character is upper-cased: for "élan", é is two bytes and end
    // becomes 2. rowTitle calls this only with a non-empty text.
    std::size_t end = 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return uppercaseString(std::string_view(text).substr(0, end)) + text.substr(end);
}

// The study cards under a topic row. A group holds study cards only: its
// count is its size, without a walk over a large deck's cards.
std::int64_t studyCardCountOf(const FCTopicCard& topic) {
    // A group's cards are its study cards, so their number is read from the list's size; any other
    // topic counts the study cards beneath it, however deep.
    if (CardGroup::of(topic)) return static_cast<std::int64_t>(topic.cards()->size());
    return topic.deepStudyCardCount();
}

// A slice of a search keeps the main thread for at most this long, half a frame.
constexpr std::chrono::nanoseconds kSearchSliceBudget = std::chrono::milliseconds(8);
// How long a large deck's grouping waits for the frame that shows the
// segment tapped (seconds): the next pass of the main loop, once it is drawn.
constexpr double kPendingGroupingDelay = 0.001;
// How long after the list first shows the preparation of its search starts
// (seconds): after the frames that show it.
constexpr double kSearchPreparationDelay = 0.5;

// Looks the constraint up among the button's own constraints by the identifier makeTopicCell gives
// it. Returns null when the button has none, and configureTopicCell then leaves the button's width
// alone.
std::shared_ptr<LayoutConstraint> scheduleZeroWidthConstraint(View& button) {
    for (const auto& constraint : button.constraints())
        if (constraint->identifier() == std::optional<std::string>("ScheduleZeroWidth")) return constraint;
    return nullptr;
}

// A topic or group row: the title (over the subtitle when it has one) from
// the left, the count and the schedule button at the right, the title block,
// the count and the button each centred on the row's height. The button has
// no width while its zero-width constraint outweighs the others.
class TopicTableViewCell final : public TableViewCellWithProgress {
public:
    using TableViewCellWithProgress::TableViewCellWithProgress;

    // The row's views (also found by their tags) and the button's zero-width
    // constraint, kept when the row is made: a row is configured and laid
    // out on every load, and looking them up each time costs more than the
    // rest of it.
    struct Parts {
        std::shared_ptr<Label> title;
        std::shared_ptr<Label> subtitle;  // rows with a subtitle only
        std::shared_ptr<Label> count;
        std::shared_ptr<Button> button;
        // configureTopicCell sets this constraint's priority, and layoutSubviews reads it: at a
        // priority above 1 the button is laid out with no width, at 1 it is 30 points wide.
        std::shared_ptr<LayoutConstraint> zeroWidth;
    };
    const Parts& parts() const { return parts_; }
    void setParts(Parts parts) { parts_ = std::move(parts); }

    // Lays out from the right edge leftwards: first the button, then the count, then the title
    // block in whatever width is left. It runs after the base class so that the frames here win.
    void layoutSubviews() override {
        TableViewCellWithProgress::layoutSubviews();
        constexpr double kSide = 16, kSpacing = 8, kButtonSide = 30;
        const Rect bounds = contentView()->bounds();
        Label* title = parts_.title.get();
        Label* subtitle = parts_.subtitle.get();
        Label* count = parts_.count.get();
        View* button = parts_.button.get();
        // A cell whose parts were never set keeps the frames its base class gave. The subtitle may
        // be missing: rows without one have no subtitle label.
        if (!title || !count || !button) return;
        // A constraint at priority 1 gives way, so the button shows at 30 points.
        // configureTopicCell sets 999 or 1000 to fold it, and with no constraint at all the button
        // also keeps 30 points.
        const double buttonWidth = parts_.zeroWidth && parts_.zeroWidth->priority() > 1 ? 0 : kButtonSide;
        // The gap a cell leaves at the end of its text: 8 points before the
        // chevron, else the side margin.
        const bool besideAccessory = accessoryView() || accessoryType() != TableViewCellAccessoryType::None;
        // With a 320-point wide content view and a chevron, the right edge starts at 312; without
        // an accessory it starts at 304.
        double right = bounds.size.width - (besideAccessory ? kSpacing : kSide);
        button->setFrame(Rect(right - buttonWidth, (bounds.size.height - kButtonSide) / 2, buttonWidth, kButtonSide));
        // A folded button takes no room and no spacing. A 30-point button moves the right edge
        // from 312 to 312 − 30 − 8 = 274.
        if (buttonWidth > 0) right -= buttonWidth + kSpacing;
        const Size countSize = count->intrinsicContentSize();
        count->setFrame(Rect(right - countSize.width, (bounds.size.height - countSize.height) / 2, countSize.width,
                             countSize.height));
        // An empty count has no intrinsic width, so no spacing is left for it and the title
        // reaches up to the button.
        if (countSize.width > 0) right -= countSize.width + kSpacing;
        // Never negative: a row too narrow for the count and the button gives the title block no
        // width rather than a negative one.
        const double width = std::max(0.0, right - kSide);
        // The fonts rarely change between rows, so the rounded line height is worked out once per
        // font and kept in the cell.
        const double titleHeight = lineHeightOf(title->font(), titleFont_, titleHeight_);
        // Only a subtitle with text takes a line; otherwise the title is centred on the row alone,
        // and the subtitle label is given no height.
        const bool twoLines = subtitle && subtitle->text() && !subtitle->text()->empty();
        const double subtitleHeight = twoLines ? lineHeightOf(subtitle->font(), subtitleFont_, subtitleHeight_) : 0;
        // The title and subtitle are centred as one block: on a 60-point row with lines of 21 and
        // 18 points, the title starts at (60 − 21 − 18) / 2 = 10.5 and the subtitle at 31.5.
        const double top = (bounds.size.height - titleHeight - subtitleHeight) / 2;
        title->setFrame(Rect(kSide, top, width, titleHeight));
        if (subtitle) subtitle->setFrame(Rect(kSide, top + titleHeight, width, subtitleHeight));
    }

private:
    // A label's line height, rounded up; worked out again only when its font
    // is another than the last one's.
    static double lineHeightOf(const Font& font, std::optional<Font>& lastFont, double& lastHeight) {
        // Fonts are compared by value. The first call has no last font, so it always works the
        // height out.
        if (lastFont != font) {
            lastFont = font;
            // Rounded up so that a label never clips the bottom of its line.
            lastHeight = std::ceil(font.lineHeight());
        }
        return lastHeight;
    }

    Parts parts_;
    // One cached font and height per label kind, so the title's and the subtitle's caches never
    // overwrite each other.
    std::optional<Font> titleFont_, subtitleFont_;
    double titleHeight_ = 0, subtitleHeight_ = 0;
};

// Builds a topic row's views and tags them with the list's tags, so that configureTopicCell can
// reach them through Parts or, for other cells, through their tags. The schedule button is wired
// to the list through a weak reference, so the row does not keep the list alive; once the list is
// gone, a tap does nothing.
std::shared_ptr<TableViewCellWithProgress> makeTopicCell(const std::string& identifier, bool withSubtitle,
                                                         std::weak_ptr<ViewController> weakList) {
    auto cell = std::make_shared<TopicTableViewCell>(TableViewCellStyle::Default, identifier);
    const auto& content = cell->contentView();
    TopicTableViewCell::Parts parts;
    // These frames hold only until the first layout: layoutSubviews places every part anew from
    // the row's bounds.
    parts.title = std::make_shared<Label>(Rect(16, 6, 240, 24));
    parts.title->setTag(CardListTableViewController::kTitleLabelTag);
    content->addSubview(parts.title);
    parts.count = std::make_shared<Label>(Rect(260, 17, 60, 24));
    parts.count->setTag(CardListTableViewController::kCountLabelTag);
    content->addSubview(parts.count);
    auto schedule = Button::buttonWithType(ButtonType::System);
    schedule->setFrame(Rect(320, 14, 30, 30));
    schedule->setTag(CardListTableViewController::kScheduleNextButtonTag);
    // The title shows whenever the button has width. With no width, clipping hides it (below).
    schedule->setTitle(std::string("+1"), ControlStateNormal);
    // Read by what it does: the group's next card is scheduled for review.
    schedule->setAccessibilityLabel(std::string("Schedule Next Card"));
    // Folded to no width, the button shows nothing of its title.
    schedule->setClipsToBounds(true);
    // Width equal to the constant 0, with no second item. While its priority beats the button's
    // own size, the button is folded to nothing.
    auto zeroWidth = LayoutConstraint::constraintWithItem(schedule, LayoutAttribute::Width, LayoutRelation::Equal,
                                                          nullptr, LayoutAttribute::NotAnAttribute, 1, 0);
    zeroWidth->setIdentifier(std::string("ScheduleZeroWidth"));
    // Active from the start. Only its priority changes afterwards (configureTopicCell), so it is
    // never added or removed per row.
    zeroWidth->setActive(true);
    schedule->addTarget(
        [weakList](Control& sender) {
            // The lock gives nothing once the list is gone, and the cast gives nothing if the
            // controller is not a card list; either way the tap is ignored.
            if (auto list = std::dynamic_pointer_cast<CardListTableViewController>(weakList.lock()))
                list->scheduleNextSpacedRepetitionCard(sender);
        },
        ControlEventTouchUpInside);
    content->addSubview(schedule);
    parts.button = schedule;
    parts.zeroWidth = zeroWidth;
    // Only rows made for the subtitle identifier get a subtitle label. Parts.subtitle stays null
    // otherwise, and layoutSubviews and configureTopicCell both allow that.
    if (withSubtitle) {
        parts.subtitle = std::make_shared<Label>(Rect(16, 30, 240, 20));
        parts.subtitle->setTag(CardListTableViewController::kSubtitleLabelTag);
        content->addSubview(parts.subtitle);
    }
    cell->setParts(std::move(parts));
    return cell;
}

}  // namespace

// --- Scene ---

void CardListTableViewController::addScene(Storyboard& storyboard) {
    // The storyboard runs this for each controller it makes of the scene: it builds the table and
    // its cell factories, the segues that apply, the header with the grouping control and the
    // search bar, and the filler footer, then hands the views to the controller.
    storyboard.addScene<CardListTableViewController>(kSceneIdentifier, [](CardListTableViewController& c) {
        // Weak, so that the factories and targets the table keeps do not keep the controller alive
        // through it.
        std::weak_ptr<ViewController> weakList = c.shared_from_this();
        // A starting size only; the table is resized wherever the controller is shown.
        auto table = std::make_shared<TableView>(Rect(0, 0, 390, 844));
        table->registerCellFactory(kStudyCardCellIdentifier, [](const std::string& identifier) {
            return std::static_pointer_cast<TableViewCell>(
                FITableViewCellWithDrawer::make(TableViewCellStyle::Default, identifier));
        });
        table->registerCellFactory(kSpacedRepetitionSetupCellIdentifier, [](const std::string& identifier) {
            auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, identifier);
            cell->textLabel()->setText(localized("SpacedRepetitionSetupRowTitle", "Set Up Spaced Repetition…"));
            return cell;
        });
        // The setup row opens the box-interval setup, and a study card the
        // editor beside the list, where the storyboard has those segues.
        const std::string setupSegue(rawValue(SegueIdentifier::ShowSpacedRepetitionSetupSegue));
        const std::string editorSegue(rawValue(SegueIdentifier::ShowEditorDetailSegue));
        if (auto board = c.storyboard()) {
            if (board->segue(kSceneIdentifier, setupSegue))
                table->setSelectionSegue(kSpacedRepetitionSetupCellIdentifier, setupSegue);
            if (board->segue(kSceneIdentifier, editorSegue))
                table->setSelectionSegue(kStudyCardCellIdentifier, editorSegue);
        }
        // Two topic row kinds share one factory: rows with a subtitle label and rows without one.
        // cellForRowAtIndexPath picks between them.
        for (const auto& [identifier, subtitle] :
             {std::pair<std::string, bool>{kSubtitleTopicCellIdentifier, true}, {kSpecialTopicCellIdentifier, false}}) {
            table->registerCellFactory(identifier, [weakList, subtitle](const std::string& id) {
                return std::static_pointer_cast<TableViewCell>(makeTopicCell(id, subtitle, weakList));
            });
            // Tapping either kind of topic row pushes another list of this same scene (the segue
            // added below).
            table->setSelectionSegue(identifier, std::string(rawValue(SegueIdentifier::ShowParticalCardListSegue)));
        }
        // 44 points for the grouping control's band plus the search bar, as
        // GroupingAndSearchHeaderView lays them out.
        auto header = std::make_shared<GroupingAndSearchHeaderView>(Rect(0, 0, 390, 44 + SearchBar::kHeight));
        auto control = std::make_shared<SegmentedControl>(
            std::vector<std::string>{"None", "Spaced Repetition", "Difficulty", "Last Studied"});
        control->setFrame(Rect(16, 8, 358, 28));
        control->setSelectedSegmentIndex(0);
        control->addTarget(
            [weakList](Control& sender) {
                if (auto list = std::dynamic_pointer_cast<CardListTableViewController>(weakList.lock()))
                    list->changeGrouping(static_cast<SegmentedControl&>(sender));
            },
            ControlEventValueChanged);
        header->addSubview(control);
        auto search = SearchBar::make(Rect(0, 44, 390, SearchBar::kHeight));
        header->addSubview(search);
        // No height yet: adjustTableFillerFooterHeight sizes it to fill the space below the rows.
        auto footer = std::make_shared<EmtpyTableViewImpersonatorView>(Rect(0, 0, 390, 0));
        table->setTableHeaderView(header);
        table->setTableFooterView(footer);
        c.setView(table);
        // Runs after setView, and calls shared_from_this through setOutlets, so the controller
        // must already be owned by a shared pointer.
        c.setOutlets(header, control, footer, search);
    });
    // The partial card list segue leads back to this scene, pushed on the navigation stack, so a
    // topic's list is another controller of the same kind.
    storyboard.addSegue(kSceneIdentifier, std::string(rawValue(SegueIdentifier::ShowParticalCardListSegue)),
                        kSceneIdentifier, StoryboardSegueKind::Push);
    addCommandScenes(storyboard);
}

// --- Creation ---

CardListTableViewController::CardListTableViewController()
    : titleTextField_(std::make_shared<TextField>(Rect(0, 0, 10, 21.5))) {}

CardListTableViewController::~CardListTableViewController() {
    // A whole-deck clearing still waiting on its timer is stopped together with the list.
    if (delayedClearStatsTimer_) delayedClearStatsTimer_->invalidate();
}

void CardListTableViewController::setOutlets(std::shared_ptr<View> groupingOptionsTableHeaderView,
                                             std::shared_ptr<SegmentedControl> groupingOptionsControl,
                                             std::shared_ptr<EmtpyTableViewImpersonatorView> footer,
                                             std::shared_ptr<SearchBar> searchBar) {
    groupingOptionsTableHeaderView_ = std::move(groupingOptionsTableHeaderView);
    groupingOptionsControl_ = std::move(groupingOptionsControl);
    emptyTableViewImpersonatorFooterView_ = std::move(footer);
    searchBar_ = std::move(searchBar);
    // The search bar's delegate is the controller itself, through shared_from_this, so this needs
    // the controller owned by a shared pointer.
    if (searchBar_)
        searchBar_->setDelegate(std::static_pointer_cast<SearchBarDelegate>(
            std::static_pointer_cast<CardListTableViewController>(shared_from_this())));
}

bool CardListTableViewController::isFlashcardsDocument() const {
    // Only a flashcards document counts; any other document is a deck in the old format, which
    // cannot be edited (setEditing).
    return flashcardsDocument() != nullptr;
}

std::shared_ptr<FIFlashcardsDocument> CardListTableViewController::flashcardsDocument() const {
    return std::dynamic_pointer_cast<FIFlashcardsDocument>(document_);
}

// --- Presentation mode ---

void CardListTableViewController::setPresentationMode(PresentationMode mode) {
    // The mode a search under way started from is gone: so is the search.
    search_.reset();
    // The old mode is kept for applyPresentationMode to compare against and, for some modes, to be
    // let go of later.
    auto oldMode = std::move(presentationMode_);
    presentationMode_ = std::move(mode);
    applyPresentationMode(oldMode);
    // A search result or a grouping replaced may hold many cards: they are
    // let go on a later pass of the main loop, once the new rows are drawn
    // (a large deck's groups on another thread).
    if (oldMode && (oldMode->is(PresentationMode::Tag::filteredCards) ||
                    oldMode->is(PresentationMode::Tag::groupForTopLevelCards) ||
                    oldMode->is(PresentationMode::Tag::groupForTopic)))
        DispatchQueue::main().asyncAfter(
            0, [replaced = std::make_shared<PresentationMode>(std::move(*oldMode))]() mutable {
                letGoOfReplacedMode(std::move(replaced));
            });
}

void CardListTableViewController::letGoOfReplacedMode(std::shared_ptr<PresentationMode> replaced) {
    // A search result returns here; its cards are let go on the main thread when the last
    // reference to the mode goes.
    if (!replaced->is(PresentationMode::Tag::groupForTopLevelCards) &&
        !replaced->is(PresentationMode::Tag::groupForTopic))
        return;
    // The groups of a large deck's grouping hold each of its study cards: the
    // main thread would take tens of milliseconds to let go of them. Another
    // thread does, once nothing here holds them but these references (the
    // mode is let go first).
    auto groups = std::make_shared<FCCardArray>(replaced->groups());
    std::size_t cards = 0;
    // Counts the study cards over all the groups; a group without a cards list adds nothing.
    for (const auto& group : *groups) cards += group->cards() ? group->cards()->size() : 0;
    // Below the threshold, the mode and the copy are both released on the main thread as this
    // returns. For example, 60,000 cards across the groups go to another thread.
    if (cards < CardSearchIndex::kFreedElsewhereFrom) return;
    // The mode goes first, so the copy's references are what is left of the groups where the mode
    // held them.
    replaced.reset();
    // The background task's reset drops the groups there: when nothing else holds them, they are
    // freed off the main thread.
    DispatchQueue::global().async([groups = std::move(groups)]() mutable { groups.reset(); });
}

void CardListTableViewController::applyPresentationMode(const std::optional<PresentationMode>& oldMode) {
    // Keeps the controller alive through the changes below, which may call out to delegates and
    // hooks.
    auto keep = shared_from_this();
    const auto& mode = *presentationMode_;
    const auto& editButton = editButtonItem();
    // An old-format deck answers the edit button with its alert.
    const bool editEnabled = (mode.isEditButtonEnabled() && !isReadOnlyVersionPreview_) || !isFlashcardsDocument();
    // Set only when it changes: setting it lays the button out again.
    if (editButton->isEnabled() != editEnabled) editButton->setEnabled(editEnabled);

    if (isViewLoaded()) {
        auto table = tableView();
        // A mode without the grouping header removes it. A mode with one puts the outlet back only
        // if the table has no header, so an existing header is not reset.
        if (!mode.showsGroupingHeader())
            table->setTableHeaderView(nullptr);
        else if (!table->tableHeaderView() && groupingOptionsTableHeaderView_)
            table->setTableHeaderView(groupingOptionsTableHeaderView_);
    }

    // Leaving title editing: the bar items are rebuilt, the overlay fades out and is removed once
    // the fade ends, the table takes touches again, and the editor beside the list loses its
    // dimming.
    if (oldMode && oldMode->is(PresentationMode::Tag::editingTitle)) {
        rebuildNavigationItemsAndToolbar(true);
        if (auto overlay = oldMode->overlay()) {
            View::animate(
                kOverlayDuration, [overlay] { overlay->setAlpha(0); },
                [overlay](bool) { overlay->removeFromSuperview(); });
        }
        if (isViewLoaded()) tableView()->setUserInteractionEnabled(true);
        setDetailEditorDimmingOverlayShown(false);
    }

    // Entering title editing: the mode's overlay is pinned to the container's edges, starts clear
    // and fades to kOverlayAlpha, and the table stops taking touches until editing ends.
    if (mode.is(PresentationMode::Tag::editingTitle)) {
        rebuildNavigationItemsAndToolbar(true);
        if (auto overlay = mode.overlay(); overlay && isViewLoaded()) {
            const auto& container = view();
            overlay->setTranslatesAutoresizingMaskIntoConstraints(false);
            container->addSubview(overlay);
            // Brought in front so that it covers the table and the controller's other subviews.
            container->bringSubviewToFront(overlay.get());
            std::vector<std::shared_ptr<LayoutConstraint>> pins;
            for (auto attribute :
                 {LayoutAttribute::Left, LayoutAttribute::Top, LayoutAttribute::Width, LayoutAttribute::Height})
                pins.push_back(LayoutConstraint::constraintWithItem(overlay, attribute, LayoutRelation::Equal,
                                                                    container, attribute, 1, 0));
            LayoutConstraint::activateConstraints(pins);
            // The frame is set at once so that the fade starts at full size, before the
            // constraints are next laid out.
            overlay->setFrame(container->bounds());
            overlay->setBackgroundColor(Color::blackColor());
            overlay->setAlpha(0);
            View::animate(kOverlayDuration, [overlay] { overlay->setAlpha(kOverlayAlpha); });
        }
        if (isViewLoaded()) tableView()->setUserInteractionEnabled(false);
        setDetailEditorDimmingOverlayShown(true);
    }
}

// --- Detail pane ---

bool CardListTableViewController::hasExpandedSplitView() const {
    const auto& hook = cardListDetailEditor();
    // The hook takes a non-const controller, so the const this is cast back; without a hook the
    // split view counts as not expanded.
    auto self = std::const_pointer_cast<CardListTableViewController>(
        std::static_pointer_cast<const CardListTableViewController>(shared_from_this()));
    return hook.isSplitViewExpanded && hook.isSplitViewExpanded(*self);
}

std::shared_ptr<ViewController> CardListTableViewController::detailEditor() {
    const auto& hook = cardListDetailEditor();
    // Without the hook there is no editor beside the list, and every refresh below does nothing.
    return hook.editorInDetailPane ? hook.editorInDetailPane(*this) : nullptr;
}

void CardListTableViewController::setDetailEditorDimmingOverlayShown(bool shown) {
    const auto& hook = cardListDetailEditor();
    if (!hook.setDimmingOverlayShown) return;
    if (auto editor = detailEditor()) hook.setDimmingOverlayShown(*editor, shown, true);
}

void CardListTableViewController::refreshDetailPane() {
    const auto& hook = cardListDetailEditor();
    if (!hook.configureEditor) return;
    if (auto editor = detailEditor()) hook.configureEditor(*this, *editor);
}

void CardListTableViewController::refreshDeckCover() {
    const auto& hook = cardListDetailEditor();
    // Both hooks are needed: the editor is configured again only while it shows the deck's cover
    // card.
    if (!hook.configureEditor || !hook.mode) return;
    auto editor = detailEditor();
    if (editor && hook.mode(*editor) == CardListDetailEditor::Mode::coverCard) hook.configureEditor(*this, *editor);
}

void CardListTableViewController::refreshSelectionToolbar() {
    // Only the toolbar and title of editing mode depend on the selection.
    if (!isEditing()) return;
    updateToolbarItemsForSelection();
    updateSelectionTitle();
}

// --- Title editing ---

void CardListTableViewController::setUpTitleTextField() {
    // Each delegate closure reaches the list through a weak reference; once the list is gone every
    // one of them answers false.
    titleTextFieldDelegate_ = std::make_shared<UniversalUITextFieldDelegate>();
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<CardListTableViewController>(weak.lock()); };
    titleTextFieldDelegate_->setTextFieldShouldBeginEditing([self](TextField& field) {
        auto list = self();
        return list && list->titleFieldShouldBeginEditing(field);
    });
    titleTextFieldDelegate_->setTextFieldShouldChangeCharactersInRange(
        [self](TextField& field, Range, const std::string& replacement) {
            auto list = self();
            return list && list->titleFieldShouldChangeCharacters(field, replacement);
        });
    titleTextFieldDelegate_->setTextFieldShouldReturn([self](TextField& field) {
        auto list = self();
        return list && list->titleFieldShouldReturn(field);
    });
    titleTextFieldDelegate_->setTextFieldShouldEndEditing([self](TextField& field) {
        auto list = self();
        return list && list->titleFieldShouldEndEditing(field);
    });
    // The headline text style.
    titleTextField_->setFont(Font::systemFont(17, FontWeight::Semibold));
    titleTextField_->setReturnKeyType(ReturnKeyType::Done);
    titleTextField_->setTextAlignment(TextAlignment::Center);
    // The field answers through the delegate set up above, so every begin, change, return and end
    // goes to the title field methods below.
    titleTextField_->setDelegate(titleTextFieldDelegate_);
    // The field grows with the text once it has changed (asked before the
    // change, it would be a character short and scroll its first letter
    // away); the bar centres it again at its new width.
    titleTextField_->addTarget(
        [](Control& sender) {
            sender.sizeToFit();
            if (auto bar = sender.superview()) bar->setNeedsLayout();
        },
        ControlEventEditingChanged);
    // The field stands in the title's place in the navigation bar; setEditing swaps it out while
    // rows are edited.
    navigationItem().setTitleView(titleTextField_);
}

bool CardListTableViewController::titleFieldShouldBeginEditing(TextField& field) {
    // A field already in title editing does not start again, and a list with no mode has nothing
    // to edit.
    if (!presentationMode_ || presentationMode_->is(PresentationMode::Tag::editingTitle)) return false;
    // A tap on the title while the search bar has the keyboard only ends the search editing; the
    // title stays as it is.
    if (searchBar_ && searchBar_->isFirstResponder()) {
        searchBar_->endEditing(true);
        return false;
    }
    if (!presentationMode_->isTitleEditable() || isReadOnlyVersionPreview_) return false;
    // Row editing ends first, since the title-editing mode takes the table's touches away.
    if (isViewLoaded() && tableView()->isEditing()) setEditing(false, true);
    field.setBorderStyle(TextBorderStyle::RoundedRect);
    field.sizeToFit();
    // The new mode wraps the one shown with a fresh overlay view, which applyPresentationMode adds
    // and fades in.
    setPresentationMode(PresentationMode::editingTitle(*presentationMode_, std::make_shared<View>()));
    return true;
}

bool CardListTableViewController::titleFieldShouldChangeCharacters(TextField&, const std::string& replacement) {
    return !containsRefusedTitleCharacter(replacement);
}

// Returning false keeps editing going: an empty title, an unchanged mode or a name already taken
// leaves the field open.
bool CardListTableViewController::titleFieldShouldReturn(TextField& field) {
    const std::string trimmed = twStringByTrimming(field.text().value_or(""));
    if (trimmed.empty()) return false;
    if (!presentationMode_ || !presentationMode_->is(PresentationMode::Tag::editingTitle)) return false;
    // A copy, because resigning the field below replaces the mode that holds the wrapped one.
    const PresentationMode wrapped = *presentationMode_->originalPresentationMode();
    switch (wrapped.tag()) {
        case PresentationMode::Tag::topic:
        case PresentationMode::Tag::groupForTopic: {
            // The topic is renamed in place; the delegate, the parent list, updates the topic's
            // row and tells the document.
            auto topic = wrapped.topicCard();
            topic->setTitle(trimmed);
            // The list that shows the topic's row (the parent) updates it and tells the document.
            if (auto delegate = deckChangeDelegate_.lock()) delegate->didChangeCard(topic, shared_from_this());
            // Resigning leads to titleFieldShouldEndEditing, which puts the wrapped mode back and
            // shows its title.
            field.resignFirstResponder();
            return true;
        }
        case PresentationMode::Tag::topLevelCards:
        case PresentationMode::Tag::groupForTopLevelCards: {
            // The same file name means nothing to rename: editing just ends.
            if (fileName(trimmed) == document_->fileURL().lastPathComponent()) {
                field.resignFirstResponder();
                return true;
            }
            // A name taken by another deck brings up an alert and the field stays open to be
            // changed.
            if (!isDeckNameAvailable(trimmed)) {
                auto alert = AlertController::alertControllerWithTitle(
                    stringWithFormat(localized("DeckNameAlreadyTakenFormat",
                                               "“%@” is already taken. Please choose a different name."),
                                     trimmed),
                    std::nullopt, AlertControllerStyle::Alert);
                alert->addAction(AlertAction::actionWithTitle(std::string("OK"), AlertActionStyle::Default));
                presentViewController(alert, true);
                return false;
            }
            field.resignFirstResponder();
            std::weak_ptr<ViewController> weak = weak_from_this();
            // The document is renamed with the trimmed text; once that is done, the deck cover
            // beside the list is refreshed, if the list is still there.
            renameDocument(trimmed, [weak] {
                if (auto list = std::static_pointer_cast<CardListTableViewController>(weak.lock()))
                    list->refreshDeckCover();
            });
            return true;
        }
        default:
            return true;
    }
}

bool CardListTableViewController::titleFieldShouldEndEditing(TextField& field) {
    // The field loses its rounded border and fits its text again before the mode is restored.
    field.setBorderStyle(TextBorderStyle::None);
    field.sizeToFit();
    if (presentationMode_ && presentationMode_->is(PresentationMode::Tag::editingTitle))
        setPresentationMode(*presentationMode_->originalPresentationMode());
    // The restored mode's title is shown, so an abandoned edit goes back to the old text and a
    // renamed topic shows its new title.
    field.setText(presentationMode_ ? presentationMode_->titleText() : std::string());
    return true;
}

void CardListTableViewController::cancelEditingTitle() {
    // Ending editing this way goes through titleFieldShouldEndEditing like any other end of
    // editing.
    titleTextField_->resignFirstResponder();
}

std::string CardListTableViewController::shownTitleText() const {
    if (!presentationMode_) return {};
    const auto tag = presentationMode_->tag();
    // A read-only preview shows a fixed title at the deck's level, whether grouped or not; inside
    // topics it shows their titles.
    if (isReadOnlyVersionPreview_ &&
        (tag == PresentationMode::Tag::topLevelCards || tag == PresentationMode::Tag::groupForTopLevelCards))
        return localized("CardListVersionPreview", "Preview");
    return presentationMode_->titleText();
}

void CardListTableViewController::refreshTitle() {
    if (!presentationMode_) return;
    const std::string title = presentationMode_->titleText();
    // An unchanged title leaves the field, and any editing in it, alone.
    if (titleTextField_->text().value_or("") == title) return;
    // Any title editing ends before the text is replaced, so the new text is not overwritten by
    // the field's end of editing.
    titleTextField_->resignFirstResponder();
    titleTextField_->setText(title);
}

void CardListTableViewController::documentStateChanged() {
    // No document is read as state 0, which neither stops nor skips the refresh.
    const unsigned state = document_ ? document_->documentState() : 0;
    // During title editing a normal state does not refresh the title, so the text being typed
    // stays.
    if (presentationMode_ && presentationMode_->is(PresentationMode::Tag::editingTitle) &&
        (state == DocumentStateNormal || state == DocumentStateProgressAvailable))
        return;
    // A bit test: while editing is disabled, neither the title nor the bar items are rebuilt.
    if (state & DocumentStateEditingDisabled) return;
    refreshTitle();
    rebuildNavigationItemsAndToolbar(true);
}

// --- Lifecycle ---

void CardListTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    // The ratings history then marks unsure ratings with a bullet, one of the marks spokenRatings
    // reads aloud.
    studyStatsToTextTransformer_.setUseBulletForUnsure(true);
    auto table = tableView();
    if (emptyTableViewImpersonatorFooterView_) {
        // The footer draws rows to stand in for an empty table, so it takes the table's separator
        // inset, separator colour and row height.
        emptyTableViewImpersonatorFooterView_->setLeftInset(table->separatorInset().left);
        emptyTableViewImpersonatorFooterView_->setSeparatorColor(
            table->separatorColor().value_or(Color::separatorColor()));
        emptyTableViewImpersonatorFooterView_->setRowHeight(STUDY_CARD_ROW_HEIGHT);
        emptyTableViewImpersonatorFooterView_->setNeedsDisplay();
    }
    table->setAllowsMultipleSelectionDuringEditing(true);
    setUpTitleTextField();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // A double tap on a row while rows are edited opens that card's own editor
    // (handleTableViewDoubleTap).
    auto doubleTap = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& recognizer) {
        if (auto list = std::static_pointer_cast<CardListTableViewController>(weak.lock()))
            list->handleTableViewDoubleTap(recognizer);
    });
    doubleTap->setNumberOfTapsRequired(2);
    // Touches reach the table's own handling without waiting for the double tap to fail.
    doubleTap->setDelaysTouchesEnded(false);
    table->addGestureRecognizer(doubleTap);
    // A mode set before the view loaded had no table to act on; it is applied now, with no old
    // mode.
    if (presentationMode_) applyPresentationMode(std::nullopt);
}

void CardListTableViewController::viewWillAppear(bool animated) {
    // Whatever appears finds any pending grouping worked out.
    finishPendingGrouping();
    auto keep = shared_from_this();
    auto table = tableView();
    // The selection is cleared unless the split view shows an editor beside the list; even then a
    // selected topic row is cleared, since only a study card's row has an editor beside it.
    bool clears = !hasExpandedSplitView();
    if (!clears && presentationMode_) {
        const auto selected = table->indexPathForSelectedRow();
        const auto& cards = presentationMode_->cards();
        // The row is checked against the mode's cards, so a stale selection past the end just
        // leaves it selected.
        clears = selected && selected->row >= 0 && static_cast<std::size_t>(selected->row) < cards.size() &&
                 cards[static_cast<std::size_t>(selected->row)]->isTopicCard();
    }
    setClearsSelectionOnViewWillAppear(clears);
    TableViewController::viewWillAppear(animated);

    titleTextField_->setText(shownTitleText());
    titleTextField_->sizeToFit();

    rebuildNavigationItemsAndToolbar(animated);
    if (table->isEditing()) {
        updateToolbarItemsForSelection();
        updateSelectionTitle();
    }

    // didChangeStudyStatisticsForCard sets the flag while a grouping shows: ratings may have moved
    // cards between groups, so the groups are worked out again on return.
    if (needsGroupContentsUpdate_ && presentationMode_) {
        needsGroupContentsUpdate_ = false;
        switch (presentationMode_->tag()) {
            case PresentationMode::Tag::groupForTopLevelCards:
            case PresentationMode::Tag::groupForTopic:
                if (currentGroupingStrategy_) regroupCurrentMode();
                table->reloadData();
                break;
            case PresentationMode::Tag::groupContent:
                // A group's own list asks the list of groups for its regrouped group with the same
                // title and shows that instead.
                if (auto delegate = groupingDelegate_.lock()) {
                    auto group = delegate->regroupedGroup(presentationMode_->topicCard());
                    setPresentationMode(PresentationMode::groupContent(presentationMode_->document(), group));
                    table->reloadData();
                }
                break;
            default:
                break;
        }
    }

    // Observed once per appearance: viewWillDisappear removes the observer.
    if (!documentStateObserver_ && document_) {
        std::weak_ptr<ViewController> weak = weak_from_this();
        documentStateObserver_ = NotificationCenter::defaultCenter().addObserverForName(
            std::string(DocumentStateChangedNotification), AnyObject(document_), nullptr, [weak](const Notification&) {
                if (auto list = std::static_pointer_cast<CardListTableViewController>(weak.lock()))
                    list->documentStateChanged();
            });
    }

    // An empty list displays no cell, so willDisplayCell never sizes the footer; it is sized here
    // instead.
    if (presentationMode_ && presentationMode_->cards().empty()) adjustTableFillerFooterHeight();

    if (!didConfigureDetailOnFirstViewAppearance_) {
        didConfigureDetailOnFirstViewAppearance_ = true;
        // The master side's first controller appears with the split view, not
        // by a push: no navigation callback configures the editor beside it.
        // It is configured as the split view comes, not once it is there: the
        // editor's Memorize and Multiple Choice show from the start and must
        // reach this list when tapped during the presentation.
        auto navigation = navigationController();
        // Only the list on top of the navigation stack configures the editor beside it.
        if (hasExpandedSplitView() && navigation && navigation->topViewController().get() == this) refreshDetailPane();
    }

    // The header is hidden only the first time, on the next turn of the main queue, once the table
    // has laid it out.
    if (!didHideTableHeaderOnFirstViewAppearance_) {
        didHideTableHeaderOnFirstViewAppearance_ = true;
        std::weak_ptr<ViewController> weak = weak_from_this();
        OperationQueue::mainQueue().addOperationWithBlock([weak] {
            if (auto list = std::static_pointer_cast<CardListTableViewController>(weak.lock()))
                list->hideTableHeaderUnderTopBar();
        });
    }
}

void CardListTableViewController::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    // The preparation starts once per controller, however often the list appears.
    if (!searchPrepared_) {
        // The cards' searchable texts are derived off the main thread once
        // the list has shown, so that the first keystroke finds them.
        searchPrepared_ = true;
        std::weak_ptr<ViewController> weak = weak_from_this();
        // Half a second after the list first shows, if the list still exists then.
        DispatchQueue::main().asyncAfter(kSearchPreparationDelay, [weak] {
            auto list = std::dynamic_pointer_cast<CardListTableViewController>(weak.lock());
            if (!list) return;
            // The cards the list searches, as they are at each slice of the walk.
            list->searchIndex_.prepare([weak]() -> const FCCardArray* {
                auto list = std::dynamic_pointer_cast<CardListTableViewController>(weak.lock());
                if (!list || !list->presentationMode_) return nullptr;
                const PresentationMode& mode = *list->presentationMode_;
                // For a search result, its base's cards: the same cards a search visits, since
                // startSearch always searches from the base.
                return &(mode.is(PresentationMode::Tag::filteredCards) ? mode.originalPresentationMode()->cards()
                                                                       : mode.cards());
            });
        });
    }
}

void CardListTableViewController::viewWillDisappear(bool animated) {
    // Finished before the list goes, so no grouping is left waiting on a list not shown.
    finishPendingGrouping();
    TableViewController::viewWillDisappear(animated);
    if (searchBar_) searchBar_->endEditing(true);
    // The pending whole-deck clearing is called off when the list goes.
    if (delayedClearStatsTimer_) {
        delayedClearStatsTimer_->invalidate();
        delayedClearStatsTimer_.reset();
    }
    if (documentStateObserver_) {
        NotificationCenter::defaultCenter().removeObserver(documentStateObserver_);
        documentStateObserver_.reset();
    }
}

void CardListTableViewController::hideTableHeaderUnderTopBar() {
    if (!isViewLoaded()) return;
    auto table = tableView();
    const auto& header = table->tableHeaderView();
    if (!header) return;
    // Scrolls by the header's height less the top bar's, so that the header sits just beneath the
    // top bar until the list is pulled down.
    table->setContentOffset({0, header->frame().size.height - topLayoutGuideLength()});
}

void CardListTableViewController::willTransitionToTraitCollection(
    const TraitCollection& newCollection, const std::shared_ptr<ViewControllerTransitionCoordinator>& coordinator) {
    TableViewController::willTransitionToTraitCollection(newCollection, coordinator);
    if (!isViewLoaded()) return;
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Alongside the change, the footer is given the height the new size needs; when that differs,
    // the footer is set on the table again so the table takes the new height, and the header is
    // hidden anew.
    coordinator->animateAlongsideTransition([weak] {
        auto list = std::static_pointer_cast<CardListTableViewController>(weak.lock());
        if (!list) return;
        auto table = list->tableView();
        const auto& footer = table->tableFooterView();
        if (!footer) return;
        const double height = list->tableFillerFooterHeight();
        if (footer->frame().size.height == height) return;
        Rect frame = footer->frame();
        frame.size.height = height;
        footer->setFrame(frame);
        table->setTableFooterView(footer);
        list->hideTableHeaderUnderTopBar();
    });
}

void CardListTableViewController::traitCollectionDidChange(const std::optional<TraitCollection>& previous) {
    TableViewController::traitCollectionDidChange(previous);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // On the next turn of the main queue, once the new traits are in place: the bar items are
    // rebuilt, and during title editing the editor beside the list is dimmed again.
    OperationQueue::mainQueue().addOperationWithBlock([weak] {
        auto list = std::static_pointer_cast<CardListTableViewController>(weak.lock());
        if (!list) return;
        list->rebuildNavigationItemsAndToolbar(true);
        if (list->presentationMode_ && list->presentationMode_->is(PresentationMode::Tag::editingTitle))
            list->setDetailEditorDimmingOverlayShown(true);
    });
}

// --- Actions ---

void CardListTableViewController::selectFirstCardAndShowEditor() {
    if (!presentationMode_ || presentationMode_->cards().empty()) return;
    // Row 0 is selected first, since the editor segue opens the card of the selected row.
    tableView()->selectRowAtIndexPath(IndexPath{CARD_LIST_SECTION_INDEX, 0}, false, TableViewScrollPosition::None);
    performSegueWithIdentifier(std::string(rawValue(SegueIdentifier::ShowEditorDetailSegue)), nullptr);
}

void CardListTableViewController::closeDeck() {
    if (auto delegate = cardListDelegate_.lock()) delegate->closeDeck(*this);
}

void CardListTableViewController::listen(const AnyObject& sender) {
    performSegueWithIdentifier(std::string(rawValue(SegueIdentifier::StudyByListeningSegue)), sender);
}

// --- Rows ---

std::int64_t CardListTableViewController::numberOfSectionsInTableView(TableView&) {
    return 1;
}

std::int64_t CardListTableViewController::numberOfRowsInSection(TableView&, std::int64_t section) {
    // The next willDisplayCell sizes the footer for the rows this load brings.
    needsTableFillerFooterHeightAdjustment_ = true;
    // The table is (re)loading: the rows' cards may have changed.
    topicRowsStudyCardCount_.reset();
    if (section != CARD_LIST_SECTION_INDEX || !presentationMode_) return 0;
    return static_cast<std::int64_t>(presentationMode_->cards().size());
}

double CardListTableViewController::heightForRowAtIndexPath(TableView&, const IndexPath&) {
    return STUDY_CARD_ROW_HEIGHT;
}

void CardListTableViewController::willDisplayCell(TableView&, TableViewCell&, const IndexPath&) {
    // Only the first cell displayed after each load sizes the footer.
    if (!needsTableFillerFooterHeightAdjustment_) return;
    needsTableFillerFooterHeightAdjustment_ = false;
    adjustTableFillerFooterHeight();
}

// The footer fills what the rows leave of the table's height, less the top bar and the toolbar.
// With an 800-point table, a 100-point top bar, three 60-point rows and a 44-point toolbar it is
// 800 − 100 − 180 − 44 = 476.
double CardListTableViewController::tableFillerFooterHeight() {
    auto table = tableView();
    const double tableHeight = table->bounds().size.height;
    double rows = 0;
    const std::int64_t count = presentationMode_ ? static_cast<std::int64_t>(presentationMode_->cards().size()) : 0;
    // Stops summing once the rows pass the table's height, where the footer's height is 0 anyway,
    // so a large deck's rows are never all added up.
    for (std::int64_t row = 0; row < count && rows <= tableHeight; ++row)
        rows += heightForRowAtIndexPath(*table, IndexPath{CARD_LIST_SECTION_INDEX, row});
    auto navigation = navigationController();
    const double toolbarHeight = navigation ? navigation->toolbar()->frame().size.height : 0;
    // Never negative: a list longer than the table gets a footer of no height.
    return std::max(0.0, tableHeight - topLayoutGuideLength() - rows - toolbarHeight);
}

void CardListTableViewController::adjustTableFillerFooterHeight() {
    if (!emptyTableViewImpersonatorFooterView_ || !isViewLoaded()) return;
    Rect frame = emptyTableViewImpersonatorFooterView_->frame();
    frame.size.height = tableFillerFooterHeight();
    emptyTableViewImpersonatorFooterView_->setFrame(frame);
    // Set on the table again so that the table takes the footer's new height.
    tableView()->setTableFooterView(emptyTableViewImpersonatorFooterView_);
    emptyTableViewImpersonatorFooterView_->setNeedsDisplay();
}

std::optional<std::string> CardListTableViewController::plainText(const std::optional<std::string>& html) const {
    // None for no HTML and for HTML whose plain text is empty, so the cell shows its placeholder
    // for both.
    if (!html) return std::nullopt;
    auto text = htmlToPlainTextTransformer_.transformedValue(*html);
    if (text && text->empty()) return std::nullopt;
    return text;
}

namespace {

// A history of marks as it is read aloud: each mark by its rating's word,
// oldest first ("Unsure then Easy"); none for no marks.
std::optional<std::string> spokenRatings(const std::string& marks) {
    // Each mark is matched by its bytes at the current place. "✓•" gives "Easy then Unsure"; any
    // other character, a blank too, makes the whole result none, and the label then has no spoken
    // text.
    static const std::pair<const char*, const char*> words[] = {
        {"✓", "Easy"}, {"✗", "Hard"}, {"•", "Unsure"}, {"‒", "Unsure"}};
    std::vector<std::string> spoken;
    for (std::size_t at = 0; at < marks.size();) {
        bool known = false;
        for (const auto& [mark, word] : words)
            if (marks.compare(at, std::char_traits<char>::length(mark), mark) == 0) {
                spoken.emplace_back(word);
                at += std::char_traits<char>::length(mark);
                known = true;
                break;
            }
        // One unknown mark is enough: a half-read history is not spoken at all.
        if (!known) return std::nullopt;
    }
    if (spoken.empty()) return std::nullopt;
    return componentsJoinedByString(spoken, " then ");
}

// A topic or group row's title as the row shows it: its plain text (none
// when it is empty) and, for a group whose text holds " (", the part before
// it and the subtitle in the parentheses (its first character upper-cased).
struct RowTitle {
    std::optional<std::string> plain;
    bool splits = false;
    std::string head;
    std::string subtitle;
};

// Row titles come again and again (a grouping's titles on every switch, a
// row's title once to pick its cell and once to fill it): the titles seen
// last are kept, a handful of them (main thread only).
std::shared_ptr<const RowTitle> rowTitle(const FCHtmlToPlainTextValueTransformer& transformer,
                                         const std::string& html) {
    // Keyed by the title's HTML. When 64 titles are kept, the whole map is emptied before the next
    // is added rather than one title being dropped.
    static thread_local std::unordered_map<std::string, std::shared_ptr<const RowTitle>> recent;
    if (auto found = recent.find(html); found != recent.end()) return found->second;
    auto title = std::make_shared<RowTitle>();
    title->plain = transformer.transformedValue(html);
    // An empty plain text is kept as none, so the row shows its placeholder title.
    if (title->plain && title->plain->empty()) title->plain.reset();
    if (title->plain) {
        // "Box 2 (due today)" gives the head "Box 2" and the subtitle "Due today". Only the first
        // " (" counts.
        const auto open = title->plain->find(" (");
        if (open != std::string::npos) {
            title->splits = true;
            title->head = title->plain->substr(0, open);
            const std::string rest = title->plain->substr(open + 2);
            // Without a closing parenthesis, find gives npos and the subtitle runs to the end of
            // the text.
            title->subtitle = rest.substr(0, rest.find(')'));
            // An empty subtitle stays empty: only a subtitle with text is upper-cased.
            if (!title->subtitle.empty()) title->subtitle = withFirstCharacterUpperCased(title->subtitle);
        }
    }
    if (recent.size() >= 64) recent.clear();
    recent.emplace(html, title);
    return title;
}

// A row's label shows the text in the colour; what it shows already is not
// set again (that would only ask for a new layout and drawing of the same).
void show(Label& label, const std::string& text, const Color& color) {
    // A label showing attributed text is always set, so its plain text replaces the attributed
    // one.
    if (label.attributedText() || label.text() != text) label.setText(text);
    if (label.textColor() != color) label.setTextColor(color);
}

// The colour of a group's hex code; the few codes seen are kept.
std::optional<Color> colorOfHex(const std::string& hex) {
    // A code that gives no colour is kept too, as none, so it is not parsed again. The map is
    // emptied once it holds 64 codes.
    static thread_local std::unordered_map<std::string, std::optional<Color>> known;
    if (auto found = known.find(hex); found != known.end()) return found->second;
    auto color = twColorFromHexString(hex);
    if (known.size() >= 64) known.clear();
    known.emplace(hex, color);
    return color;
}

}  // namespace

Color CardListTableViewController::progressColor(const FCStudyStats& stats) {
    return progressColor(stats.combinedConfidenceAndDifficulty());
}

// A value of 0 means no colour at all: the background. Below 0, the interpolation fraction is 1 −
// |c| / 100, from 0 at −100 up towards 1 near zero, between red and yellow; above 0 it is c / 100,
// between yellow and green (50 gives 0.5).
Color CardListTableViewController::progressColor(double c) {
    // Statics, so each literal is parsed once for all calls.
    static const Color red = *twColorFromHexString(std::string("FF0000"));
    static const Color yellow = *twColorFromHexString(std::string("FFCC00"));
    static const Color green = *twColorFromHexString(std::string("2db507"));
    if (c == 0) return Color::systemBackgroundColor();
    if (c < 0) return twColorByInterpolating(1 - std::abs(c) / 100, red, yellow);
    return twColorByInterpolating(c / 100, yellow, green);
}

std::shared_ptr<TableViewCell> CardListTableViewController::cellForRowAtIndexPath(TableView& tableView,
                                                                                  const IndexPath& indexPath) {
    const auto& cards = presentedCards();
    // A row outside the presented cards gets a blank cell and a warning in the log instead of a
    // read past the end.
    if (indexPath.section != CARD_LIST_SECTION_INDEX || indexPath.row < 0 ||
        static_cast<std::size_t>(indexPath.row) >= cards.size()) {
        TWLogWarning("Invalid card row: %ld. Num presented cards: %ld", static_cast<long>(indexPath.row),
                     static_cast<long>(cards.size()));
        return std::make_shared<TableViewCell>(TableViewCellStyle::Default, std::nullopt);
    }
    const auto& card = cards[static_cast<std::size_t>(indexPath.row)];
    if (card->isStudyCard()) {
        auto cell = tableView.dequeueReusableCell(kStudyCardCellIdentifier, indexPath);
        configureStudyCardCell(*cell, static_cast<const FCStudyCard&>(*card));
        return cell;
    }
    const auto& topic = static_cast<const FCTopicCard&>(*card);
    const auto* group = CardGroup::of(topic);
    // A group that wants the setup button is shown as the setup row; its selection segue opens the
    // setup, and no selection highlight is shown.
    if (group && group->wantsSpacedRepetitionSetupButton()) {
        auto cell = tableView.dequeueReusableCell(kSpacedRepetitionSetupCellIdentifier, indexPath);
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        return cell;
    }
    const auto html = topic.title();
    // The subtitle cell is taken only for a group whose title splits. rowTitle keeps the title, so
    // configureTopicCell's call for the same title finds it at once.
    const bool withSubtitle = group && html && rowTitle(htmlToPlainTextTransformer_, *html)->splits;
    auto cell = tableView.dequeueReusableCell(withSubtitle ? kSubtitleTopicCellIdentifier : kSpecialTopicCellIdentifier,
                                              indexPath);
    configureTopicCell(*cell, topic);
    return cell;
}

void CardListTableViewController::configureStudyCardCell(TableViewCell& cell, const FCStudyCard& card) {
    auto* drawerCell = dynamic_cast<FITableViewCellWithDrawer*>(&cell);
    if (!drawerCell) return;
    // The entry and drawer views are made once per cell and reused every time the cell is
    // configured again.
    if (!drawerCell->customContentView()) {
        drawerCell->setDrawerViewPeekWidth(4);
        const Rect frame = cell.contentView()->bounds();
        drawerCell->setCustomContentView(FICardEntryView::make(frame));
        drawerCell->setDrawerView(DoubleRatingsHistoryView::make(frame));
    }
    auto drawer = std::dynamic_pointer_cast<DoubleRatingsHistoryView>(drawerCell->drawerView());
    auto entry = std::dynamic_pointer_cast<FICardEntryView>(drawerCell->customContentView());
    const auto stats = card.studyStats();
    const auto reverse = card.reverseStudyStats();
    if (drawer) {
        const auto topMarks = studyStatsToTextTransformer_.transformedValue(stats);
        drawer->topRatingsHistoryView()->ratingsHistoryLabel()->setText(topMarks);
        drawer->topRatingsHistoryView()->ratingsHistoryLabel()->setAccessibilityLabel(spokenRatings(topMarks));
        // A card with no stats gets the background colour, the same as a combined value of 0.
        drawer->topRatingsHistoryView()->setCurrentRatingColor(stats ? progressColor(*stats)
                                                                     : Color::systemBackgroundColor());
        // The bottom history shows only when the reverse side has ratings; otherwise it is
        // cleared, so that a reused cell shows no other card's marks, and the drawer is laid out
        // single.
        if (reverse && reverse->numberOfRatings() > 0) {
            const auto bottomMarks = studyStatsToTextTransformer_.transformedValue(reverse);
            drawer->bottomRatingsHistoryView()->ratingsHistoryLabel()->setText(bottomMarks);
            drawer->bottomRatingsHistoryView()->ratingsHistoryLabel()->setAccessibilityLabel(
                "Reverse " + spokenRatings(bottomMarks).value_or(bottomMarks));
            drawer->bottomRatingsHistoryView()->setCurrentRatingColor(progressColor(*reverse));
            drawer->configureForDoubleViewLayout();
        } else {
            drawer->bottomRatingsHistoryView()->ratingsHistoryLabel()->setText(std::nullopt);
            drawer->bottomRatingsHistoryView()->ratingsHistoryLabel()->setAccessibilityLabel(std::nullopt);
            drawer->configureForSingleViewLayout();
        }
    }
    if (entry) {
        // An empty side shows the localized placeholder in the secondary colour, so an empty
        // question reads "Question" greyed.
        auto show = [&](Label& label, const std::optional<std::string>& html, const char* key, const char* english) {
            if (auto text = plainText(html)) {
                label.setText(*text);
                label.setTextColor(Color::labelColor());
            } else {
                label.setText(localized(key, english));
                label.setTextColor(Color::secondaryLabelColor());
            }
        };
        show(*entry->questionLabel(), card.top(), "CardListEmptyQuestionTitle", "Question");
        show(*entry->answerLabel(), card.bottom(), "CardListEmptyAnswerTitle", "Answer");
        entry->cardNumberLabel()->setText(std::to_string(card.sequenceNumber()));
        entry->setNeedsLayout();
    }
    cell.setSeparatorInset(EdgeInsets{0, 16, 0, 0});
}

// Only visible rows are updated. Sequence numbers change when cards are reordered or removed, and
// a row is laid out again only when its number differs.
void CardListTableViewController::showCurrentCardNumbers() {
    if (!isViewLoaded() || !presentationMode_) return;
    auto table = tableView();
    const auto& cards = presentedCards();
    for (const auto& indexPath : table->indexPathsForVisibleRows()) {
        if (indexPath.section != CARD_LIST_SECTION_INDEX || indexPath.row < 0 ||
            static_cast<std::size_t>(indexPath.row) >= cards.size())
            continue;
        const auto& card = cards[static_cast<std::size_t>(indexPath.row)];
        if (!card->isStudyCard()) continue;
        auto cell = std::dynamic_pointer_cast<FITableViewCellWithDrawer>(table->cellForRowAtIndexPath(indexPath));
        auto entry = cell ? std::dynamic_pointer_cast<FICardEntryView>(cell->customContentView()) : nullptr;
        if (!entry) continue;
        // The number is compared as text, so an unchanged row is neither set nor laid out again.
        const std::string number = std::to_string(static_cast<const FCStudyCard&>(*card).sequenceNumber());
        if (entry->cardNumberLabel()->text() != number) {
            entry->cardNumberLabel()->setText(number);
            entry->setNeedsLayout();
        }
    }
}

void CardListTableViewController::configureTopicCell(TableViewCell& cell, const FCTopicCard& topic) {
    const auto* group = CardGroup::of(topic);
    // The row's views: kept by the rows the list makes, else found by their tags.
    Button* button = nullptr;
    LayoutConstraint* zeroWidth = nullptr;
    Label *titleLabel = nullptr, *subtitleLabel = nullptr, *countLabel = nullptr;
    std::shared_ptr<LayoutConstraint> foundZeroWidth;
    // The type is compared, not cast to: this runs for each row a table shows.
    auto* topicCell = typeid(cell) == typeid(TopicTableViewCell) ? static_cast<TopicTableViewCell*>(&cell) : nullptr;
    if (topicCell) {
        const auto& parts = topicCell->parts();
        button = parts.button.get();
        zeroWidth = parts.zeroWidth.get();
        titleLabel = parts.title.get();
        subtitleLabel = parts.subtitle.get();
        countLabel = parts.count.get();
    } else {
        View& content = *cell.contentView();
        button = dynamic_cast<Button*>(content.viewWithTag(kScheduleNextButtonTag));
        // The found constraint is held here, so the raw pointer below stays valid through this
        // call.
        if (button) foundZeroWidth = scheduleZeroWidthConstraint(*button);
        zeroWidth = foundZeroWidth.get();
        titleLabel = dynamic_cast<Label*>(content.viewWithTag(kTitleLabelTag));
        subtitleLabel = dynamic_cast<Label*>(content.viewWithTag(kSubtitleLabelTag));
        countLabel = dynamic_cast<Label*>(content.viewWithTag(kCountLabelTag));
    }
    if (button) {
        // Set again, the state would only redo the button's content.
        const bool enabled = group && !topic.cards()->empty();
        if (button->isEnabled() != enabled) button->setEnabled(enabled);
        // A group that wants the button gets 1, so the constraint gives way and the button shows;
        // any other group gets 1000 and a plain topic 999, both above 1, which folds the button in
        // layoutSubviews.
        if (zeroWidth) zeroWidth->setPriority(group ? (group->wantsScheduleNextButton() ? 1 : 1000) : 999);
    }
    cell.setSeparatorInset(EdgeInsets{0, 16, 0, 0});
    const auto html = topic.title();
    const auto shown = html ? rowTitle(htmlToPlainTextTransformer_, *html) : nullptr;
    const bool plain = shown && shown->plain;
    const Color color = plain ? Color::labelColor() : Color::secondaryLabelColor();
    // Without a plain title, the row shows the localized placeholder greyed. A split group title
    // shows its head, and a plain topic shows its whole text, " (" and all.
    if (titleLabel)
        show(*titleLabel,
             !plain ? localized("CardListEmtpyTopicTitle", "Topic")
                    : (group && shown->splits ? shown->head : *shown->plain),
             color);
    // Empty when there is nothing to split, which layoutSubviews reads as a row of one line.
    if (subtitleLabel) show(*subtitleLabel, plain && group && shown->splits ? shown->subtitle : std::string(), color);
    const std::int64_t studyCards = studyCardCountOf(topic);
    if (auto* progressCell = topicCell ? topicCell : dynamic_cast<TableViewCellWithProgress*>(&cell)) {
        // Counted once for all the rows a load configures, not once for each.
        if (!topicRowsStudyCardCount_) {
            topicRowsStudyCardCount_ = 0;
            for (const auto& row : presentationMode_->cards())
                if (row->isTopicCard())
                    *topicRowsStudyCardCount_ += studyCardCountOf(static_cast<const FCTopicCard&>(*row));
        }
        const std::int64_t total = *topicRowsStudyCardCount_;
        // A total of 0 gives no progress instead of dividing by zero.
        progressCell->setProgress(total == 0 ? 0 : static_cast<double>(studyCards) / static_cast<double>(total));
        std::optional<Color> progressColor;
        if (group && group->progressHexColor())
            if (auto base = colorOfHex(*group->progressHexColor()))
                progressColor = base->withAlphaComponent(
                    traitCollection().userInterfaceStyle == UserInterfaceStyle::Dark ? 0.3 : 0.1);
        progressCell->setProgressColor(progressColor);
        progressCell->setNeedsDisplay();
    }
    cell.setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    // The count keeps the colour its label already has.
    if (countLabel) show(*countLabel, std::to_string(studyCards), countLabel->textColor());
    // The row shows its new texts and button where a tap finds them at once.
    cell.setNeedsLayout();
    // Laid out now, not on the next pass, so that a tap right after a reload finds the button
    // where it shows.
    cell.layoutIfNeeded();
}

// --- Selection and editing ---

void CardListTableViewController::didSelectRowAtIndexPath(TableView& tableView, const IndexPath&) {
    if (tableView.isEditing()) refreshSelectionToolbar();
}

void CardListTableViewController::didDeselectRowAtIndexPath(TableView& tableView, const IndexPath&) {
    if (tableView.isEditing()) refreshSelectionToolbar();
}

void CardListTableViewController::updateToolbarItemsForSelection() {
    auto navigation = navigationController();
    if (!navigation) return;
    // Delete and move need a selection. Clearing stats stays enabled, since its sheet also offers
    // the whole deck.
    const bool anySelected = !tableView()->indexPathsForSelectedRows().empty();
    for (const auto& item : navigation->toolbar()->items()) {
        if (item->tag() == kDeleteItemTag || item->tag() == kMoveItemTag) item->setEnabled(anySelected);
        if (item->tag() == kClearStatsItemTag) item->setEnabled(true);
    }
}

std::int64_t CardListTableViewController::numberOfSelectedCards() {
    // A topic counts itself and everything beneath it, however deep: a selected topic holding two
    // study cards, together with one other selected card, gives 4.
    std::function<std::int64_t(const FCCard&)> count = [&](const FCCard& card) -> std::int64_t {
        std::int64_t n = 1;
        if (card.isTopicCard())
            for (const auto& child : *card.cards()) n += count(*child);
        return n;
    };
    const auto& cards = presentedCards();
    std::int64_t total = 0;
    for (const auto& indexPath : tableView()->indexPathsForSelectedRows())
        if (indexPath.row >= 0 && static_cast<std::size_t>(indexPath.row) < cards.size())
            total += count(*cards[static_cast<std::size_t>(indexPath.row)]);
    return total;
}

void CardListTableViewController::updateSelectionTitle() {
    const std::int64_t count = numberOfSelectedCards();
    // No selection leaves the title empty instead of showing "0 selected".
    navigationItem().setTitle(count > 0 ? std::to_string(count) + " " + localized("CardListXCardsSelected", "selected")
                                        : std::string());
}

void CardListTableViewController::setEditing(bool editing, bool animated) {
    // Rows are picked from the list as worked out.
    finishPendingGrouping();
    // A deck in the old format gets an alert and never enters editing.
    if (editing && !isFlashcardsDocument()) {
        auto alert = AlertController::alertControllerWithTitle(
            localized("EditingNotSupportedForLegacyDeckTitle", "Editing Not Supported For Decks In Old Format"),
            localized("EditingNotSupportedForLegacyDeckMessage",
                      "To edit this deck, download the latest version of the Memorant Mac app to convert this deck "
                      "into the new “.flashcards” format."),
            AlertControllerStyle::Alert);
        alert->addAction(AlertAction::actionWithTitle(std::string("OK"), AlertActionStyle::Default));
        presentViewController(alert, true);
        return;
    }
    TableViewController::setEditing(editing, animated);
    const auto& hook = cardListDetailEditor();
    if (hook.setDimmingOverlayShown)
        if (auto editor = detailEditor()) hook.setDimmingOverlayShown(*editor, editing, true);
    // The grouping control is disabled while rows are edited, since regrouping would change the
    // rows being picked.
    if (groupingOptionsControl_) groupingOptionsControl_->setEnabled(!editing);
    // While rows are edited, the title field gives way to a plain title, which
    // updateSelectionTitle fills with the count; any title editing ends first.
    if (editing) {
        titleTextField_->resignFirstResponder();
        titleTextField_->setText(presentationMode_ ? presentationMode_->titleText() : std::string());
        navigationItem().setTitle(std::string());
        navigationItem().setTitleView(nullptr);
    } else {
        navigationItem().setTitle(std::nullopt);
        navigationItem().setTitleView(titleTextField_);
    }
    rebuildNavigationItemsAndToolbar(animated);
    if (editing) refreshSelectionToolbar();
    if (emptyTableViewImpersonatorFooterView_) {
        // In editing the footer leaves out its first separator, so it does not draw a line beside
        // the last row's.
        emptyTableViewImpersonatorFooterView_->setSkipFirstSeparator(editing);
        emptyTableViewImpersonatorFooterView_->setNeedsDisplay();
    }
}

bool CardListTableViewController::canEditRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    if (indexPath.section != CARD_LIST_SECTION_INDEX) return false;
    // A document whose editing is disabled lets no row be edited.
    return !(document_ && (document_->documentState() & DocumentStateEditingDisabled));
}

bool CardListTableViewController::canMoveRowAtIndexPath(TableView&, const IndexPath&) {
    return true;
}

FCCardArray* CardListTableViewController::modifiableCards() {
    if (!presentationMode_) return nullptr;
    const PresentationMode* mode = &*presentationMode_;
    if (mode->is(PresentationMode::Tag::editingTitle)) mode = mode->originalPresentationMode();
    switch (mode->tag()) {
        case PresentationMode::Tag::topLevelCards:
            if (auto document = std::dynamic_pointer_cast<FIFlashcardsDocument>(mode->document()))
                if (auto deck = document->deck()) return &deck->cards();
            return nullptr;
        case PresentationMode::Tag::topic:
            return mode->topicCard()->cards();
        default:
            return nullptr;
    }
}

IndexPath CardListTableViewController::targetIndexPathForMoveFromRowAtIndexPath(TableView&,
                                                                                const IndexPath& sourceIndexPath,
                                                                                const IndexPath& proposed) {
    // A move is kept within its section; a drop in another section goes back to where it came
    // from.
    return proposed.section == sourceIndexPath.section ? proposed : sourceIndexPath;
}

// Moves the card in the list the mode shows. Search results and groups have no such list, so
// nothing moves there. From row 0 to row 2 in [A, B, C]: A is taken out, giving [B, C], and
// inserted at 2, giving [B, C, A].
void CardListTableViewController::moveRowAtIndexPath(TableView&, const IndexPath& from, const IndexPath& to) {
    auto* cards = modifiableCards();
    if (!cards || from.row < 0 || static_cast<std::size_t>(from.row) >= cards->size()) return;
    auto card = (*cards)[static_cast<std::size_t>(from.row)];
    cards->erase(cards->begin() + from.row);
    // The target row is clamped to 0 and the list's size, so a target past the end appends.
    const auto at = std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(to.row, 0)), cards->size());
    cards->insert(cards->begin() + static_cast<std::ptrdiff_t>(at), card);
    didReorderCards();
}

// Only while rows are edited, and only without an editor beside the list. The row under the tap is
// looked for among the visible rows, and its index path goes with the segue as its sender.
void CardListTableViewController::handleTableViewDoubleTap(GestureRecognizer& recognizer) {
    auto table = tableView();
    if (!table->isEditing() || hasExpandedSplitView()) return;
    const Point point = recognizer.locationInView(table.get());
    for (const auto& indexPath : table->indexPathsForVisibleRows()) {
        if (!table->rectForRowAtIndexPath(indexPath).contains(point)) continue;
        auto boxed = std::make_shared<IndexPath>(indexPath);
        performSegueWithIdentifier(std::string(rawValue(SegueIdentifier::SoloEditStudyCardSegue)), AnyObject(boxed));
        return;
    }
}

// --- Selection commands ---

void CardListTableViewController::presentSelectionSheet(const std::shared_ptr<BarButtonItem>& sender,
                                                        std::vector<std::shared_ptr<AlertAction>> actions) {
    // A second tap while something is presented dismisses it instead of showing another sheet over
    // it.
    if (presentedViewController()) {
        dismissViewController(true);
        return;
    }
    auto sheet =
        AlertController::alertControllerWithTitle(std::nullopt, std::nullopt, AlertControllerStyle::ActionSheet);
    sheet->view()->setTintColor(Color(0, 0.47843137254901963, 1, 1));
    // Where the sheet shows as a popover, it points at the bar button that asked for it.
    if (auto popover = sheet->popoverPresentationController()) popover->setBarButtonItem(sender);
    for (auto& action : actions) sheet->addAction(std::move(action));
    // Cancel is added after the given actions.
    sheet->addAction(AlertAction::actionWithTitle(localized("Cancel", "Cancel"), AlertActionStyle::Cancel));
    presentViewController(sheet, true);
}

namespace {

// An action that runs `block` on the list while it exists; disabled ones
// have no handler.
std::shared_ptr<AlertAction> listAction(const std::string& title, AlertActionStyle style, bool enabled,
                                        std::weak_ptr<ViewController> weak,
                                        std::function<void(CardListTableViewController&)> block) {
    // A disabled action gets no handler at all. An enabled one reaches the list through the weak
    // reference and does nothing once the list is gone.
    AlertAction::Handler handler;
    if (enabled)
        handler = [weak, block](AlertAction&) {
            if (auto list = std::static_pointer_cast<CardListTableViewController>(weak.lock())) block(*list);
        };
    auto action = AlertAction::actionWithTitle(title, style, handler);
    action->setEnabled(enabled);
    return action;
}

}  // namespace

void CardListTableViewController::presentDeleteSelectedCardsOptions(const std::shared_ptr<BarButtonItem>& sender) {
    const bool anySelected = !tableView()->indexPathsForSelectedRows().empty();
    presentSelectionSheet(sender, {listAction(localized("DeleteSelectedCardsAction", "Delete Selected Cards"),
                                              AlertActionStyle::Destructive, anySelected, weak_from_this(),
                                              [](CardListTableViewController& list) { list.deleteSelectedCards(); })});
}

void CardListTableViewController::presentClearStudyStatsForSelectedCardsOptions(
    const std::shared_ptr<BarButtonItem>& sender) {
    const bool anySelected = !tableView()->indexPathsForSelectedRows().empty();
    presentSelectionSheet(
        sender,
        {listAction(localized("ClearStatsForSelectedCardsAction", "Clear Stats For Selected Cards"),
                    AlertActionStyle::Destructive, anySelected, weak_from_this(),
                    [](CardListTableViewController& list) { list.clearStatsForSelectedCards(); }),
         listAction(localized("ClearStatsForWholeDeck", "Clear Stats For Whole Deck"), AlertActionStyle::Destructive,
                    true, weak_from_this(), [](CardListTableViewController& list) { list.clearStatsForWholeDeck(); })});
}

void CardListTableViewController::presentMoveSelectedCardsOptions(const std::shared_ptr<BarButtonItem>& sender) {
    moveCardsOptionsBarButtonItem_ = sender;
    presentSelectionSheet(
        sender, {listAction(localized("MoveSelectedCardsAction", "Move Selected Cards"), AlertActionStyle::Default,
                            true, weak_from_this(), [](CardListTableViewController& list) {
                                // The list itself goes with the segue as its sender.
                                list.performSegueWithIdentifier(
                                    std::string(rawValue(SegueIdentifier::PickTopicToMoveToSegue)),
                                    list.shared_from_this());
                            })});
}

void CardListTableViewController::deleteSelectedCards() {
    auto keep = shared_from_this();
    auto table = tableView();
    // Search results and groups have no list to delete from: the deck stays
    // as it is, unchanged and unsaved.
    auto* cards = modifiableCards();
    // Without a list to change, nothing is removed and nothing is told to the document.
    if (!cards) return;
    IndexSet rows;
    // Only rows within the list are taken; the index set keeps each row once.
    for (const auto& indexPath : table->indexPathsForSelectedRows())
        if (indexPath.row >= 0 && static_cast<std::size_t>(indexPath.row) < cards->size())
            rows.addIndex(static_cast<std::size_t>(indexPath.row));
    FCCardArray removed;
    // The cards are read before any is erased, while the rows still point at them.
    for (auto row : rows.indexes()) removed.push_back((*cards)[row]);
    if (rows.count() == 0) return;
    // From the end, so that earlier indexes stay valid.
    for (auto it = rows.indexes().rbegin(); it != rows.indexes().rend(); ++it)
        cards->erase(cards->begin() + static_cast<std::ptrdiff_t>(*it));
    std::vector<IndexPath> deleted;
    for (auto row : rows.indexes()) deleted.push_back(IndexPath{CARD_LIST_SECTION_INDEX, std::int64_t(row)});
    table->beginUpdates();
    table->deleteRowsAtIndexPaths(deleted, TableViewRowAnimation::Fade);
    table->endUpdates();
    // Only an image the deleted cards showed can have lost its last use: the
    // inventory of the whole deck is taken for those alone.
    if (!FCDeck::listNamesOfImagesUsedInCards(removed).empty()) pruneUnusedAttachments();
    if (auto document = flashcardsDocument()) document->didRemoveCards(removed);
    showCurrentCardNumbers();
    // No change count and no reload: the rows are gone already and the document was told through
    // didRemoveCards.
    didAddOrRemoveCardsWithUpdateChangeCount(false, false);
}

// Every card under the given ones, at any depth, is visited; each study card has both directions'
// stats cleared, and topics themselves are skipped.
void CardListTableViewController::clearStatistics(const FCCardArray& cards) {
    FCDeck::traverseAllCards(cards, [](const std::shared_ptr<FCCard>& card, bool, bool*) {
        if (!card->isStudyCard()) return;
        auto& study = static_cast<FCStudyCard&>(*card);
        if (auto stats = study.studyStats()) stats->clearStatistics();
        if (auto stats = study.reverseStudyStats()) stats->clearStatistics();
    });
}

void CardListTableViewController::clearStatsForSelectedCards() {
    auto table = tableView();
    // The selected rows of the mode shown, so a group's row clears the stats of every card under
    // it.
    const auto& cards = presentationMode_->cards();
    const std::vector<IndexPath> selected = table->indexPathsForSelectedRows();
    FCCardArray chosen;
    for (const auto& indexPath : selected)
        if (indexPath.row >= 0 && static_cast<std::size_t>(indexPath.row) < cards.size())
            chosen.push_back(cards[static_cast<std::size_t>(indexPath.row)]);
    clearStatistics(chosen);
    table->beginUpdates();
    table->reloadRowsAtIndexPaths(selected, TableViewRowAnimation::Automatic);
    table->endUpdates();
    // Reloading the rows keeps them selected.
    for (const auto& indexPath : selected) table->selectRowAtIndexPath(indexPath, false, TableViewScrollPosition::None);
    if (document_) document_->didUpdateStudyStatisticsForMultipleCards();
    updateToolbarItemsForSelection();
    if (isEditing()) {
        refreshDeckCover();
        updateSelectionTitle();
    }
}

void CardListTableViewController::clearStatsForWholeDeck() {
    // A clearing already waiting is called off first, so only one can be pending.
    if (delayedClearStatsTimer_) {
        delayedClearStatsTimer_->invalidate();
        delayedClearStatsTimer_.reset();
    }
    auto alert = AlertController::alertControllerWithTitle(
        localized("ClearingStatsForWholeDeckAlertTitle", "Clearing Stats For All Cards…"), std::nullopt,
        AlertControllerStyle::Alert);
    std::weak_ptr<ViewController> weak = weak_from_this();
    alert->addAction(
        AlertAction::actionWithTitle(localized("Cancel", "Cancel"), AlertActionStyle::Cancel, [weak](AlertAction&) {
            auto list = std::static_pointer_cast<CardListTableViewController>(weak.lock());
            if (!list || !list->delayedClearStatsTimer_) return;
            list->delayedClearStatsTimer_->invalidate();
            list->delayedClearStatsTimer_.reset();
        }));
    std::weak_ptr<AlertController> weakAlert = alert;
    // The timer starts only once the alert is on screen; a list or alert gone by then starts
    // nothing.
    presentViewController(alert, true, [weak, weakAlert] {
        auto list = std::static_pointer_cast<CardListTableViewController>(weak.lock());
        auto shown = weakAlert.lock();
        if (!list || !shown) return;
        // The timer holds the alert as its user info does.
        list->delayedClearStatsTimer_ = Timer::scheduledTimer(kClearWholeDeckDelay, false, [weak, shown](Timer&) {
            if (auto target = std::static_pointer_cast<CardListTableViewController>(weak.lock()))
                target->clearStatsForWholeDeckNow(shown);
        });
    });
}

void CardListTableViewController::clearStatsForWholeDeckNow(const std::shared_ptr<AlertController>& alert) {
    // Without the alert nothing is cleared at all.
    if (!alert) return;
    auto keep = shared_from_this();
    // The timer has fired; forgetting it here keeps a later cancel from stopping a timer that is
    // already done.
    delayedClearStatsTimer_.reset();
    alert->dismissViewController(true);
    if (auto deck = document_ ? document_->deck() : nullptr) clearStatistics(deck->cards());
    if (document_) document_->didUpdateStudyStatisticsForMultipleCards();
    refreshDeckCover();
    tableView()->reloadData();
    if (auto delegate = deckChangeDelegate_.lock())
        delegate->didChangeStudyStatisticsForMultipleCardsWithUpdateChangeCount(false);
    updateToolbarItemsForSelection();
}

// --- Grouping ---

void CardListTableViewController::changeGrouping(SegmentedControl& sender) {
    auto keep = shared_from_this();
    const std::int64_t index = sender.selectedSegmentIndex();
    // Segments beyond the four groupings only refresh the editor beside the list.
    if (index >= 4) {
        refreshDetailPane();
        return;
    }
    // A choice made before it was worked out gives way to this one.
    pendingGrouping_.reset();
    // A search result ends first: the base mode comes back and the search bar is emptied, so the
    // grouping applies to the base.
    const bool searched = presentationMode_ && presentationMode_->is(PresentationMode::Tag::filteredCards);
    if (searched) {
        setPresentationMode(*presentationMode_->originalPresentationMode());
        if (searchBar_) {
            searchBar_->endEditing(true);
            searchBar_->setText(std::string());
        }
    }
    std::shared_ptr<FCAbstractCardGroupingStrategy> strategy;
    switch (index) {
        case 1:
            strategy = makeSpacedRepetitionStrategy();
            break;
        case 2:
            strategy = std::make_shared<FCDifficultyGroupingStrategy>();
            break;
        case 3:
            strategy = std::make_shared<FCLastStudiedGroupingStrategy>();
            break;
        default:
            ungroup();
            refreshDetailPane();
            return;
    }
    // A large deck's grouping is worked out once the frame that shows the
    // segment chosen is drawn: the tap is answered at once. Until then the
    // list shows what it showed; whatever else comes to the list first
    // finds the grouping worked out (finishPendingGrouping).
    if (!searched && presentationMode_ && isViewLoaded() &&
        (presentationMode_->is(PresentationMode::Tag::topLevelCards) ||
         presentationMode_->is(PresentationMode::Tag::topic) ||
         presentationMode_->is(PresentationMode::Tag::groupForTopLevelCards) ||
         presentationMode_->is(PresentationMode::Tag::groupForTopic)) &&
        treeToGroup().size() >= FCAbstractCardGroupingStrategy::kWalkedInPartsFrom) {
        pendingGrouping_ = std::move(strategy);
        std::weak_ptr<ViewController> weak = weak_from_this();
        // The block keeps the strategy it was made for. A later choice or finishPendingGrouping
        // replaces or clears pendingGrouping_, and the block then finds another one there and does
        // nothing.
        performOnMainLoopAfter(kPendingGroupingDelay, [weak, pending = pendingGrouping_] {
            auto list = std::static_pointer_cast<CardListTableViewController>(weak.lock());
            if (list && list->pendingGrouping_ == pending) list->finishPendingGrouping();
        });
        return;
    }
    applyGrouping(strategy);
    refreshDetailPane();
}

void CardListTableViewController::finishPendingGrouping() {
    if (!pendingGrouping_) return;
    auto keep = shared_from_this();
    // Moved out before it is applied, so that anything applyGrouping calls finds no grouping
    // pending and does not apply it a second time.
    auto strategy = std::move(pendingGrouping_);
    pendingGrouping_.reset();
    applyGrouping(std::move(strategy));
    refreshDetailPane();
}

const FCCardArray& CardListTableViewController::treeToGroup() const {
    const PresentationMode& mode = *presentationMode_;
    // A topic's modes group the topic's own cards; every other mode groups the deck's top-level
    // cards, or none without a deck.
    if (mode.is(PresentationMode::Tag::topic) || mode.is(PresentationMode::Tag::groupForTopic))
        return *mode.topicCard()->cards();
    auto deck = mode.document() ? mode.document()->deck() : nullptr;
    return deck ? deck->cards() : noCards();
}

std::shared_ptr<FCAbstractCardGroupingStrategy> CardListTableViewController::makeSpacedRepetitionStrategy() {
    auto strategy = std::make_shared<FCSpacedRepetitionGroupingStrategy>();
    // With no saved intervals, the strategy keeps its own defaults.
    if (auto document = flashcardsDocument())
        if (auto settings = document->userDocumentSettings())
            if (auto intervals = settings->spacedRepetitionBoxIntervals())
                strategy->configureWithBoxIntervals(intervals);
    return strategy;
}

void CardListTableViewController::ungroup() {
    pendingGrouping_.reset();
    currentGroupingStrategy_.reset();
    if (!presentationMode_) return;
    // Only a grouped mode goes back to the mode it wraps; an ungrouped one is left as it is.
    if (presentationMode_->is(PresentationMode::Tag::groupForTopLevelCards) ||
        presentationMode_->is(PresentationMode::Tag::groupForTopic)) {
        setPresentationMode(*presentationMode_->originalPresentationMode());
        tableView()->reloadData();
    }
}

void CardListTableViewController::regroupCurrentMode() {
    // A copy, since setPresentationMode replaces the mode it is taken from.
    // currentGroupingStrategy_ must be set before this is called.
    const PresentationMode mode = *presentationMode_;
    auto& strategy = *currentGroupingStrategy_;
    switch (mode.tag()) {
        case PresentationMode::Tag::topLevelCards: {
            auto deck = mode.document()->deck();
            setPresentationMode(PresentationMode::groupForTopLevelCards(
                mode.document(), groups(deck ? deck->cards() : noCards(), strategy), mode));
            break;
        }
        case PresentationMode::Tag::topic:
            setPresentationMode(PresentationMode::groupForTopic(mode.document(), mode.topicCard(),
                                                                groups(*mode.topicCard()->cards(), strategy), mode));
            break;
        // A grouping of a grouping wraps the original mode again, not the grouped one, so
        // ungrouping always returns to the cards as they are and groupings never nest.
        case PresentationMode::Tag::groupForTopLevelCards: {
            auto deck = mode.document()->deck();
            setPresentationMode(PresentationMode::groupForTopLevelCards(
                mode.document(), groups(deck ? deck->cards() : noCards(), strategy), *mode.originalPresentationMode()));
            break;
        }
        case PresentationMode::Tag::groupForTopic:
            setPresentationMode(PresentationMode::groupForTopic(mode.document(), mode.topicCard(),
                                                                groups(*mode.topicCard()->cards(), strategy),
                                                                *mode.originalPresentationMode()));
            break;
        default:
            break;
    }
}

void CardListTableViewController::applyGrouping(std::shared_ptr<FCAbstractCardGroupingStrategy> strategy) {
    // The strategy is kept even where the mode cannot be regrouped now (group content, search
    // results, title editing), and it applies when the list regroups later.
    pendingGrouping_.reset();
    currentGroupingStrategy_ = std::move(strategy);
    if (!presentationMode_ || !currentGroupingStrategy_) return;
    switch (presentationMode_->tag()) {
        case PresentationMode::Tag::groupContent:
        case PresentationMode::Tag::filteredCards:
        case PresentationMode::Tag::editingTitle:
            return;
        default:
            break;
    }
    regroupCurrentMode();
    tableView()->reloadData();
}

namespace {

// The study cards under a tree of cards for a grouping: each study card in
// order, then each card rated answer first once more, answer first (many of
// these share an arena).
class TreeStudyCardCollector : public FCStudyCardCollector {
public:
    // Holds a reference: the cards must outlive the collector, which lives only inside groups.
    explicit TreeStudyCardCollector(const FCCardArray& cards) : cards_(cards) {}

    const FCCardArray& tree() const override { return cards_; }

    void appendAfterTree(FCStudyCardArray& studyCards, const std::vector<std::size_t>& rated,
                         std::vector<const FCStudyStats*>& forwardStats,
                         std::vector<std::shared_ptr<const FCStudyStats>>& viewStats) override {
        // One batch sized for all the reversed views, so they come from the arena together.
        FCCardArena::Batch reversed(rated.size());
        // Reserved first, so the vector does not grow inside the loop while studyCards[i] is being
        // read.
        studyCards.reserve(studyCards.size() + rated.size());
        forwardStats.reserve(forwardStats.size() + rated.size());
        for (std::size_t i : rated) {
            // Each rated card gets a fully reversed view, answer first, added after the tree's own
            // study cards; its forward stats are added at the same place in the parallel list.
            studyCards.push_back(reversed.make<FullyReversedStudyCard>(studyCards[i]));
            forwardStats.push_back(forwardStatsOf(*studyCards.back(), viewStats));
        }
    }

private:
    const FCCardArray& cards_;
};

}  // namespace

FCCardArray CardListTableViewController::groups(const FCCardArray& cards, FCAbstractCardGroupingStrategy& strategy) {
    // The list of cards to group is kept from one grouping to the next on
    // this thread (empty in between): a large deck's list would otherwise be
    // fresh pages each time.
    static thread_local FCStudyCardArray spare;
    // Starts from the kept list, empty but with its capacity, so a large deck's grouping reuses
    // the same storage.
    FCStudyCardArray input = std::move(spare);
    TreeStudyCardCollector collector(cards);
    FCCardArray result;
    // The groups take the list's references over.
    for (const auto& group : strategy.groupCollectedStudyCards(collector, input, true, *this))
        if (auto card = CardGroup::of(group)) result.push_back(std::move(card));
    // Emptied before being kept, so the spare holds no card between groupings.
    input.clear();
    spare = std::move(input);
    // A spaced repetition grouping ends with one more empty group, made with the flag
    // makeGroupWithTitle leaves false. Its key is the deck's next free primary key, or a fixed one
    // without a flashcards deck.
    if (dynamic_cast<FCSpacedRepetitionGroupingStrategy*>(&strategy)) {
        std::int64_t key = 9999;
        if (auto document = flashcardsDocument())
            if (auto deck = document->deck()) key = deck->nextAvailableCardPrimaryKey();
        result.push_back(CardGroup::make(std::string(), key, false, true, std::nullopt));
    }
    return result;
}

std::shared_ptr<FCCardGroup> CardListTableViewController::makeGroupWithTitle(const std::string& title,
                                                                             const std::string&, bool,
                                                                             bool wantsScheduleNextButton,
                                                                             const std::string& progressHexColor,
                                                                             FCCardArray cards) {
    auto deck = document_ ? document_->deck() : nullptr;
    // The key is the deck's next free primary key, 0 without a deck; the given cards are moved
    // into the group.
    auto group = CardGroup::make(title, deck ? deck->nextAvailableCardPrimaryKey() : 0, wantsScheduleNextButton, false,
                                 progressHexColor);
    *group->cards() = std::move(cards);
    return group;
}

bool CardListTableViewController::isEmptyGroup(const std::shared_ptr<FCCardGroup>& group) const {
    // Only a topic with no cards counts as empty; anything that is not a topic does not.
    auto topic = std::dynamic_pointer_cast<FCTopicCard>(group);
    return topic && topic->cards()->empty();
}

// Regroups with the current strategy and returns the new group with the same title, or, when no
// group has that title now, a new empty topic with the old group's title and key.
std::shared_ptr<FCTopicCard> CardListTableViewController::regroupedGroup(const std::shared_ptr<FCTopicCard>& matching) {
    finishPendingGrouping();
    // Only a grouped mode has groups to find; any other mode stops the program.
    if (!presentationMode_ || !(presentationMode_->is(PresentationMode::Tag::groupForTopLevelCards) ||
                                presentationMode_->is(PresentationMode::Tag::groupForTopic)))
        fatalError("Not presenting grouped cards, but " +
                   (presentationMode_ ? presentationMode_->description() : std::string("nothing")));
    if (currentGroupingStrategy_) {
        regroupCurrentMode();
        tableView()->reloadData();
    }
    for (const auto& group : presentationMode_->groups()) {
        const auto& topic = static_cast<const FCTopicCard&>(*group);
        if (topic.title() == matching->title()) return std::static_pointer_cast<FCTopicCard>(group);
    }
    return FCTopicCard::topicCardWithTitle(matching->title(), matching->primaryKey());
}

void CardListTableViewController::scheduleNextSpacedRepetitionCard(View& sender) {
    auto table = tableView();
    // The button's origin in the table's coordinates tells which row it is on. Every row is
    // checked, and the last one holding the point wins.
    const Point point = sender.convertPointToView(Point{0, 0}, table.get());
    std::optional<IndexPath> row;
    for (std::int64_t r = 0; r < table->numberOfRowsInSection(CARD_LIST_SECTION_INDEX); ++r)
        if (table->rectForRowAtIndexPath(IndexPath{CARD_LIST_SECTION_INDEX, r}).contains(point))
            row = IndexPath{CARD_LIST_SECTION_INDEX, r};
    if (!row || !presentationMode_) return;
    const auto& cards = presentationMode_->cards();
    if (static_cast<std::size_t>(row->row) >= cards.size()) return;
    const auto& card = cards[static_cast<std::size_t>(row->row)];
    // Only a topic row whose first card is a study card has a next card to schedule.
    if (!card->isTopicCard() || card->cards()->empty() || !card->cards()->front()->isStudyCard()) return;
    static_cast<FCStudyCard&>(*card->cards()->front()).updateLeitnerRating(3);
    if (auto document = flashcardsDocument()) document->didUpdateStudyStatisticsForMultipleCards();
    // The rating moves the card, so the spaced repetition groups are worked out again with the
    // current intervals.
    applyGrouping(makeSpacedRepetitionStrategy());
    refreshDetailPane();
}

std::function<void(const std::optional<std::vector<std::int64_t>>&)>
CardListTableViewController::spacedRepetitionSetupHandler(std::weak_ptr<CardListTableViewController> cardList,
                                                          std::shared_ptr<FIFlashcardsDocument> document) {
    // The handler holds the list weakly and the document strongly. Intervals of 1, 3 and 7 are
    // logged as "(1, 3, 7)", and none as "(null)".
    return [cardList, document](const std::optional<std::vector<std::int64_t>>& intervals) {
        std::string text = "(";
        if (intervals)
            for (std::size_t i = 0; i < intervals->size(); ++i)
                text += (i ? ", " : "") + std::to_string((*intervals)[i]);
        text += ")";
        TWLogDebug("Updated spaced repetition intervals: %@", intervals ? text : std::string("(null)"));
        // The intervals are saved to the document's settings and the document is told, even when
        // the list is gone.
        if (document) {
            if (auto settings = document->userDocumentSettings())
                settings->setSpacedRepetitionBoxIntervalsWithIntervals(intervals);
            document->didUpdateUserDocumentSettings();
        }
        // The list, if still there, regroups with a strategy made from the new intervals.
        if (auto list = cardList.lock()) {
            list->applyGrouping(list->makeSpacedRepetitionStrategy());
            list->refreshDetailPane();
        }
    };
}

PresentationMode CardListTableViewController::childPresentationMode(const std::shared_ptr<FCTopicCard>& tapped) const {
    const PresentationMode* mode = &*presentationMode_;
    // Title editing is unwrapped, so a tapped row opens a child of the mode that editing wraps.
    if (mode->is(PresentationMode::Tag::editingTitle)) mode = mode->originalPresentationMode();
    switch (mode->tag()) {
        case PresentationMode::Tag::topLevelCards:
        case PresentationMode::Tag::topic:
            return PresentationMode::topic(mode->document(), tapped);
        case PresentationMode::Tag::groupForTopLevelCards:
        case PresentationMode::Tag::groupForTopic:
            return PresentationMode::groupContent(mode->document(), tapped);
        case PresentationMode::Tag::groupContent:
            // Group content and search results have no topic rows to open, so a child of either
            // stops the program.
            fatalError("Already showing group content, can't traverse deeper");
        case PresentationMode::Tag::filteredCards:
            fatalError("Topics not supported in search results");
        case PresentationMode::Tag::editingTitle:
            break;
    }
    fatalError("Unerlying presentation mode is already 'editingTitle'");
}

// --- Changes ---

const FCCardArray& CardListTableViewController::presentedCards() const {
    return presentationMode_ ? presentationMode_->cards() : noCards();
}

std::optional<std::size_t> CardListTableViewController::presentedIndexOfCard(const FCCard& card) const {
    if (!presentationMode_) return std::nullopt;
    const auto& cards = presentationMode_->cards();
    // Cards are matched by identity, not by content, in one pass over the rows.
    for (std::size_t i = 0; i < cards.size(); ++i)
        if (cards[i].get() == &card) return i;
    return std::nullopt;
}

void CardListTableViewController::deleteDeckAtURL(const URL& url) {
    if (auto delegate = deckChangeDelegate_.lock()) delegate->deleteDeckAtURL(url);
}

void CardListTableViewController::didChangeCard(const std::shared_ptr<FCCard>& card,
                                                const std::shared_ptr<ViewController>& viewController) {
    finishPendingGrouping();
    auto keep = shared_from_this();
    // The search index is told the cards changed, and any search under way starts over on the
    // cards as they now are.
    restartPendingSearch();
    if (isViewLoaded() && card) {
        auto table = tableView();
        // A group's content is reloaded whole, since the change may add or drop rows in it;
        // otherwise only the card's own row is reloaded, if it is shown.
        if (presentationMode_ && presentationMode_->is(PresentationMode::Tag::groupContent)) {
            table->reloadData();
        } else if (auto index = presentedIndexOfCard(*card)) {
            table->beginUpdates();
            table->reloadRowsAtIndexPaths({IndexPath{CARD_LIST_SECTION_INDEX, std::int64_t(*index)}},
                                          TableViewRowAnimation::None);
            table->endUpdates();
        }
    }
    if (auto document = flashcardsDocument()) document->didChangeCardContents();
    const auto& hook = cardListDetailEditor();
    // Another card editor beside the list is refreshed, but not the editor the change came from.
    if (viewController && hook.isCardEditor && hook.isCardEditor(*viewController) && hook.mode) {
        auto editor = detailEditor();
        if (editor && editor != viewController && hook.mode(*editor) == CardListDetailEditor::Mode::cardEditor)
            refreshDetailPane();
    }
}

void CardListTableViewController::didChangeStudyStatisticsForCard(const std::shared_ptr<FCStudyCard>& card,
                                                                  bool updateChangeCount) {
    finishPendingGrouping();
    auto keep = shared_from_this();
    // Ratings may move cards between groups; the groups are worked out again when the list next
    // appears (viewWillAppear).
    if (presentationMode_ && (presentationMode_->is(PresentationMode::Tag::groupForTopLevelCards) ||
                              presentationMode_->is(PresentationMode::Tag::groupForTopic) ||
                              presentationMode_->is(PresentationMode::Tag::groupContent)))
        needsGroupContentsUpdate_ = true;
    // The card the list shows for the rated card, as FIDeckDocument gives it; its row is reloaded
    // to show the new ratings.
    const std::shared_ptr<FCStudyCard> original = FIDeckDocument::ratedCardItself(card);
    if (original && isViewLoaded())
        if (auto index = presentedIndexOfCard(*original)) {
            auto table = tableView();
            table->beginUpdates();
            table->reloadRowsAtIndexPaths({IndexPath{CARD_LIST_SECTION_INDEX, std::int64_t(*index)}},
                                          TableViewRowAnimation::Automatic);
            table->endUpdates();
        }
    if (updateChangeCount && document_ && original) {
        document_->didUpdateStudyStatsForCard(original);
        refreshDeckCover();
    }
    // The delegate is told with false, so the change is not counted again up the chain.
    if (auto delegate = deckChangeDelegate_.lock()) delegate->didChangeStudyStatisticsForCard(card, false);
}

void CardListTableViewController::didChangeDocumentTitle(const URL& oldURL, const URL& newURL) {
    if (auto delegate = deckChangeDelegate_.lock()) delegate->didChangeDocumentTitle(oldURL, newURL);
}

void CardListTableViewController::didReorderCards() {
    finishPendingGrouping();
    restartPendingSearch();
    if (auto document = flashcardsDocument()) {
        // Reordering renumbers the cards, so the visible rows show their new numbers.
        document->didReorderCards();
        showCurrentCardNumbers();
    }
    if (isEditing()) {
        refreshDetailPane();
        refreshSelectionToolbar();
    }
}

void CardListTableViewController::didAddOrRemoveCardsWithUpdateChangeCount(bool updateChangeCount, bool reloadData) {
    finishPendingGrouping();
    auto keep = shared_from_this();
    restartPendingSearch();
    if (updateChangeCount)
        if (auto document = flashcardsDocument()) document->didAddOrRemoveCards();
    // A reload shows the new rows. Without one, only a counted change updates the visible rows'
    // numbers.
    if (reloadData && isViewLoaded())
        tableView()->reloadData();
    else if (updateChangeCount)
        showCurrentCardNumbers();
    // The delegate is told to reload, not to count the change again.
    if (auto delegate = deckChangeDelegate_.lock()) delegate->didAddOrRemoveCardsWithUpdateChangeCount(false, true);
    if (isEditing()) {
        refreshDetailPane();
        refreshSelectionToolbar();
    }
}

void CardListTableViewController::didMoveCardsWithUpdateChangeCount(bool updateChangeCount) {
    finishPendingGrouping();
    auto keep = shared_from_this();
    restartPendingSearch();
    if (updateChangeCount)
        if (auto document = flashcardsDocument()) document->didReorderCards();
    if (auto delegate = deckChangeDelegate_.lock()) delegate->didMoveCardsWithUpdateChangeCount(false);
    if (isViewLoaded()) tableView()->reloadData();
    if (isEditing()) {
        refreshDetailPane();
        refreshSelectionToolbar();
    }
}

void CardListTableViewController::didChangeStudyStatisticsForMultipleCardsWithUpdateChangeCount(
    bool updateChangeCount) {
    finishPendingGrouping();
    auto keep = shared_from_this();
    if (updateChangeCount && document_) {
        document_->didUpdateStudyStatisticsForMultipleCards();
        refreshDeckCover();
    }
    // A change to many cards' stats reloads every row, since any row may show one of them.
    if (isViewLoaded()) tableView()->reloadData();
    if (auto delegate = deckChangeDelegate_.lock())
        delegate->didChangeStudyStatisticsForMultipleCardsWithUpdateChangeCount(false);
}

bool CardListTableViewController::isFileNameAvailableForNewDocument(const std::string& fileName,
                                                                    const URL& parentDirectoryURL) {
    // Without a delegate no name counts as free.
    auto delegate = deckChangeDelegate_.lock();
    return delegate && delegate->isFileNameAvailableForNewDocument(fileName, parentDirectoryURL);
}

void CardListTableViewController::addNewImageAttachmentWithName(const std::string& fileName, const Data& data,
                                                                const std::shared_ptr<FCCard>& card) {
    if (auto document = flashcardsDocument()) document->addNewAttachmentWithData(data, fileName);
    // The card with the new image is treated as a changed card: its row, the document and any
    // search are updated.
    didChangeCard(card, nullptr);
}

void CardListTableViewController::runInventoryForImagesAndDeleteIfUnused(const std::vector<std::string>& fileNames) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The document is kept for the inventory: it must outlive the call.
    auto document = document_;
    // Runs on a later turn of the main queue. The document is captured, so it is still there when
    // the inventory runs even if the list is gone.
    OperationQueue::mainQueue().addOperationWithBlock([weak, document, fileNames] {
        if (!document) return;
        auto deck = document->deck();
        const std::vector<std::string> used =
            deck ? deck->listNamesOfAllImagesUsedInDeck() : std::vector<std::string>{};
        FIAnalytics::shared().trackDidFinishImageInventory(static_cast<std::int64_t>(used.size()));
        auto flashcards = std::dynamic_pointer_cast<FIFlashcardsDocument>(document);
        bool removed = false;
        for (const auto& name : fileNames) {
            // A name still used anywhere in the deck is kept, and only a flashcards document has
            // attachments to remove.
            if (std::find(used.begin(), used.end(), name) != used.end()) continue;
            if (!flashcards) continue;
            flashcards->removeAttachmentWithName(name);
            TWLogDebug("Removed deleted image: %@", name);
            removed = true;
        }
        // The change is counted only when an attachment was really removed.
        if (removed && flashcards) flashcards->updateChangeCount(DocumentChangeKind::Done);
        (void)weak;
    });
}

void CardListTableViewController::pruneUnusedAttachments() {
    auto document = flashcardsDocument();
    if (!document) return;
    auto deck = document->deck();
    // Every attachment the deck's cards no longer use goes; without a deck none is kept.
    document->pruneAttachmentsOnlyKeepingFilesWithNames(deck ? deck->listNamesOfAllImagesUsedInDeck()
                                                             : std::vector<std::string>{});
}

// --- Search ---

void CardListTableViewController::textDidChange(SearchBar& bar, const std::string&) {
    // Each keystroke starts a new search, with its first slice run at once, so short searches end
    // in the same turn as the keystroke.
    finishPendingGrouping();
    auto keep = shared_from_this();
    TWLogDebug("Search text: %@", bar.text());
    if (!presentationMode_) return;
    // Blanks and tabs at the ends are trimmed before folding. An empty box makes a search that
    // finds nothing, and ending the editing a moment later brings the base back
    // (searchBarTextDidEndEditing).
    startSearch(foldedForSearch(trimmingBlanksAndTabs(bar.text())), true);
    if (bar.text().empty()) {
        std::weak_ptr<View> weakBar = bar.weak_from_this();
        DispatchQueue::main().asyncAfter(0.1, [weakBar] {
            if (auto strong = weakBar.lock()) strong->endEditing(true);
        });
    }
}

void CardListTableViewController::startSearch(std::string foldedQuery, bool firstSliceNow) {
    // A search always starts from the cards a search result was made of, so searches never nest.
    PresentationMode base = presentationMode_->is(PresentationMode::Tag::filteredCards)
                                ? *presentationMode_->originalPresentationMode()
                                : *presentationMode_;
    // A search under way is dropped: only its turn on the main queue is left, where it finds itself replaced.
    search_ = std::make_shared<CardListSearch>(std::move(base), std::move(foldedQuery));
    // A restart after a change waits for the main queue, so that it runs on the cards once the
    // change is done.
    if (firstSliceNow)
        continueSearch(search_);
    else
        continueSearchLater(search_);
}

void CardListTableViewController::continueSearch(std::shared_ptr<CardListSearch> search) {
    // A search replaced since it was queued stops here; the new one has its own turns.
    if (search != search_) return;
    // Each slice keeps the main thread for at most kSearchSliceBudget, and a search not done
    // queues its next slice.
    if (!search->advance(searchIndex_, kSearchSliceBudget)) {
        continueSearchLater(search);
        return;
    }
    auto keep = shared_from_this();
    // The new mode ends the search (setPresentationMode resets search_); the found cards are taken
    // out of it.
    setPresentationMode(PresentationMode::filteredCards(search->base(), search->takeFound()));
    tableView()->reloadData();
}

void CardListTableViewController::continueSearchLater(const std::shared_ptr<CardListSearch>& search) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The block holds the search and only a weak reference to the list, so a list that has gone
    // takes no more slices.
    DispatchQueue::main().async([weak, search] {
        if (auto list = std::dynamic_pointer_cast<CardListTableViewController>(weak.lock()))
            list->continueSearch(search);
    });
}

void CardListTableViewController::restartPendingSearch() {
    // Told first, so that the new search collects its visits anew instead of using the last
    // collect.
    searchIndex_.cardsDidChange();
    // Started over on the cards as they are now, once the change is done.
    if (search_ && presentationMode_) startSearch(search_->foldedQuery(), false);
}

void CardListTableViewController::searchBarTextDidEndEditing(SearchBar& bar) {
    finishPendingGrouping();
    // Only a search result with an empty box goes back to its base; a result with text stays after
    // editing ends.
    if (!presentationMode_ || !presentationMode_->is(PresentationMode::Tag::filteredCards) || !bar.text().empty())
        return;
    auto keep = shared_from_this();
    setPresentationMode(*presentationMode_->originalPresentationMode());
    tableView()->reloadData();
}

/*
 * Builds the new-deck dialog in code and drives it. addScenes assembles a grouped table with two
 * static cells, stores the title field, cover image view and Create button in the controller's
 * outlets, and wires the bar buttons and the field to action methods through weak references.
 * viewDidLoad seeds the cover with the default style, draws it and sets Create's enabled state,
 * and each edit of the title repeats that check. Selecting the cover row opens the picker, whose
 * delegate callbacks store each picked style and redraw the cover. Create and Cancel both end in
 * dismissThenComplete, which hands the result to the completion block only after the dismissal
 * finishes.
 */
#include "app/storage/MakeNewDeckDialogViewController.h"

#include "app/library/DocumentItemDetailsHelper.h"
#include "app/views/CompatibleColor.h"
#include "model/FCCoverStyle.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringUtils.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/tables/TableViewCell.h"
#include "platform/ui/views/ImageView.h"
#include "platform/ui/views/Label.h"

namespace {

// Looks the key up in the "Localizable" table of the main bundle, with the English text as the
// fallback.
std::string localized(const std::string& key, const std::string& english) {
    return Bundle::main().localizedString(key, english, "Localizable");
}

// These numbers must match the order of the two sections passed to setStaticSections in addScenes,
// so reordering the sections means changing these constants too.
constexpr std::int64_t kTitleSection = 0;
constexpr std::int64_t kCoverSection = 1;
constexpr std::int64_t kCoverRow = 0;

}  // namespace

// --- The storyboard ---

void MakeNewDeckDialogViewController::addScenes(Storyboard& storyboard) {
    // The closure configures each instance the storyboard makes for this scene, and does so before
    // that instance's view loads.
    storyboard.addScene<MakeNewDeckDialogViewController>(kSceneIdentifier, [](MakeNewDeckDialogViewController& dialog) {
        dialog.setView(std::make_shared<TableView>(Rect(0, 0, 390, 844), TableViewStyle::Grouped));
        dialog.navigationItem().setTitle(localized("NewDeckDialogTitle", "New Deck"));
        // Every handler below holds the dialog weakly, so the controls the dialog owns keep no
        // strong cycle back to it. A handler that fires after the dialog is gone does nothing.
        std::weak_ptr<ViewController> weak = dialog.shared_from_this();
        // with adapts a member action that takes an AnyObject sender into the handler shape
        // BarButtonItem expects. It passes the tapped item as the sender.
        auto with = [weak](void (MakeNewDeckDialogViewController::*action)(const AnyObject&)) {
            return [weak, action](BarButtonItem& sender) {
                if (auto self = std::static_pointer_cast<MakeNewDeckDialogViewController>(weak.lock()))
                    ((*self).*action)(sender.shared_from_this());
            };
        };

        auto titleCell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, std::nullopt);
        // The title cell never highlights (see shouldHighlightRowAtIndexPath). It only hosts the
        // text field, which takes the taps itself.
        titleCell->setSelectionStyle(TableViewCellSelectionStyle::None);
        auto field = std::make_shared<TextField>(Rect(16, 7, 358, 30));
        field->setPlaceholder(localized("NewDeckTitlePlaceholder", "Title"));
        // EditingChanged fires on each keystroke, so Create is re-enabled or disabled as the user
        // types.
        field->addTarget(
            [weak](Control& sender) {
                if (auto self = std::static_pointer_cast<MakeNewDeckDialogViewController>(weak.lock()))
                    self->deckTitleTextFieldChanged(std::static_pointer_cast<View>(sender.shared_from_this()));
            },
            ControlEventEditingChanged);
        titleCell->contentView()->addSubview(field);
        // The outlet is the dialog's only route to the title: trimmedTitle and both appearance
        // methods reach the field through it.
        dialog.setDeckTitleTextField(field);

        auto coverCell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, std::nullopt);
        coverCell->textLabel()->setText(localized("NewDeckCoverRowTitle", "Cover"));
        coverCell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        // The cover view sits 91 by 64 points near the right edge of a 390-point row.
        // updateCoverImage renders the cover at this view's bounds size, so resizing the view
        // changes the size of the drawn image.
        auto cover = std::make_shared<ImageView>(Rect(270, 8, 91, 64));
        cover->setClipsToBounds(true);
        coverCell->contentView()->addSubview(cover);
        // At 80 points tall, the row leaves 8 points above and below the 64-point cover placed at
        // y 8.
        coverCell->setFrame(Rect(0, 0, 390, 80));
        dialog.setCoverImageView(cover);

        // One cell per section, with the optional slots on either side of each cell list left
        // empty. The title section comes first and the cover section second.
        dialog.setStaticSections(
            {{std::nullopt, {titleCell}, std::nullopt}, {std::nullopt, {coverCell}, std::nullopt}});

        // Create is kept in an outlet as well as in the navigation item, so that
        // updateCreateButtonState can enable and disable it later.
        auto create = BarButtonItem::withTitle(localized("CreateDeckButtonTitle", "Create"), BarButtonItemStyle::Done,
                                               with(&MakeNewDeckDialogViewController::createDeck));
        dialog.setCreateDeckBarButtonItem(create);
        dialog.navigationItem().setRightBarButtonItem(create);
        dialog.navigationItem().setLeftBarButtonItem(
            BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel, with(&MakeNewDeckDialogViewController::cancel)));
    });
    // The navigation scene wraps this scene as its root, which supplies the navigation item that
    // holds the title and buttons.
    storyboard.addNavigationScene(kNavigationSceneIdentifier, kSceneIdentifier);
}

// This URL is used only as the document URL handed to the picker in changeCover. No file is
// written there here.
URL MakeNewDeckDialogViewController::placeholderDocumentURL() {
    return URL::fileURLWithPath("/NewDeck.flashcards");
}

// --- Lifecycle ---

void MakeNewDeckDialogViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    auto table = tableView();
    table->setRowHeight(kTableViewAutomaticDimension);
    table->setEstimatedRowHeight(kEstimatedRowHeight);
    // Every load resets the cover to the default style before drawing. The outlets were already
    // set by addScenes, so both updates find their views, and an empty field starts Create
    // disabled.
    coverStyle_ = FCCoverStyle::defaultStyle();
    updateCoverImage();
    updateCreateButtonState();
}

void MakeNewDeckDialogViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // The keyboard is up when the dialog shows.
    if (deckTitleTextField_) deckTitleTextField_->becomeFirstResponder();
}

// The picker check keeps the field from taking the keyboard back while the cover picker is
// showing.
void MakeNewDeckDialogViewController::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    // Here a field takes the keyboard only once it is in a window, which a
    // presented screen's view joins after viewWillAppear.
    if (deckTitleTextField_ && !deckTitleTextField_->isFirstResponder() && !pickCoverStyleController_)
        deckTitleTextField_->becomeFirstResponder();
}

// --- Actions ---

void MakeNewDeckDialogViewController::createDeck(const AnyObject& /*sender*/) {
    // This sends the trimmed title together with the current style. The title is not re-checked
    // here, because Create can only be tapped while updateCreateButtonState has it enabled.
    dismissThenComplete(trimmedTitle(), coverStyle_);
}

void MakeNewDeckDialogViewController::cancel(const AnyObject& /*sender*/) {
    // Cancel reports no title and a null style, which is how the completion block tells a cancel
    // apart from a create.
    dismissThenComplete(std::nullopt, nullptr);
}

void MakeNewDeckDialogViewController::dismissThenComplete(std::optional<std::string> title,
                                                          std::shared_ptr<FCCoverStyle> coverStyle) {
    // Both buttons stay on screen while the dialog goes: only the first tap counts.
    if (isBeingDismissed() || !presentingViewController()) return;
    // The dismissal closure keeps a strong reference to the dialog until the closure runs, so the
    // completion block can still be read then.
    auto self = std::static_pointer_cast<MakeNewDeckDialogViewController>(shared_from_this());
    dismissViewController(true, [self, title = std::move(title), coverStyle = std::move(coverStyle)] {
        // The block is moved out and the member nulled before the call, so any later or re-entrant
        // call finds no block and the completion runs at most once.
        auto completion = std::move(self->completionBlock_);
        self->completionBlock_ = nullptr;
        if (completion) completion(title, coverStyle);
    });
}

void MakeNewDeckDialogViewController::changeCover(const AnyObject& /*sender*/) {
    // Only one picker can be open at a time. Selecting the cover row again is ignored until
    // pickCoverStyleControllerDidFinish clears the reference.
    if (pickCoverStyleController_) return;
    auto picker = PickCoverStyleController::create();
    auto self = std::static_pointer_cast<MakeNewDeckDialogViewController>(shared_from_this());
    picker->setDelegate(std::static_pointer_cast<PickCoverStyleControllerDelegate>(self));
    pickCoverStyleController_ = picker;
    // The picker opens on the default style, not on coverStyle_, so an earlier pick is not
    // preselected.
    picker->present(view(), placeholderDocumentURL(), *FCCoverStyle::defaultStyle());
}

void MakeNewDeckDialogViewController::deckTitleTextFieldChanged(const AnyObject& /*sender*/) {
    updateCreateButtonState();
}

// --- Table ---

double MakeNewDeckDialogViewController::heightForRowAtIndexPath(TableView& /*tableView*/, const IndexPath& indexPath) {
    // The title row has a fixed height. The cover row sizes automatically from the estimate that
    // viewDidLoad sets.
    return indexPath.section == kTitleSection ? kTitleRowHeight : kTableViewAutomaticDimension;
}

bool MakeNewDeckDialogViewController::shouldHighlightRowAtIndexPath(TableView& /*tableView*/,
                                                                    const IndexPath& indexPath) {
    return indexPath.section == kCoverSection;
}

void MakeNewDeckDialogViewController::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    // The row is deselected first so it does not stay highlighted. The table itself is passed as
    // the sender, and changeCover ignores it.
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section == kCoverSection && indexPath.row == kCoverRow)
        changeCover(std::static_pointer_cast<View>(tableView.shared_from_this()));
}

// --- Cover picker ---

void MakeNewDeckDialogViewController::pickCoverStyleControllerDidFinish(PickCoverStyleController& /*controller*/) {
    // Clearing the reference lets changeCover open a new picker and lets viewDidAppear give the
    // field the keyboard again.
    pickCoverStyleController_ = nullptr;
}

void MakeNewDeckDialogViewController::pickCoverStyleController(PickCoverStyleController& /*controller*/,
                                                               const std::shared_ptr<FCCoverStyle>& coverStyle,
                                                               const std::optional<URL>& /*documentURL*/) {
    // Each pick is stored and drawn at once, so Create reports whichever style was picked last.
    // The document URL is ignored.
    coverStyle_ = coverStyle;
    updateCoverImage();
}

// --- State ---

std::string MakeNewDeckDialogViewController::trimmedTitle() const {
    // Before addScenes sets the field, the title counts as empty, which keeps Create disabled.
    if (!deckTitleTextField_) return {};
    // A field without text counts as "". For example, "  Spanish \n" gives "Spanish", while "   "
    // gives "" and disables Create.
    return stringByTrimmingWhitespaceAndNewlines(deckTitleTextField_->text().value_or(""));
}

void MakeNewDeckDialogViewController::updateCreateButtonState() {
    // The button is enabled exactly when the trimmed title is non-empty.
    if (createDeckBarButtonItem_) createDeckBarButtonItem_->setEnabled(!trimmedTitle().empty());
}

void MakeNewDeckDialogViewController::updateCoverImage() {
    // Nothing is drawn until both the view exists and viewDidLoad or a pick has supplied a style.
    if (!coverImageView_ || !coverStyle_) return;
    // Drawn by what draws the library's cover of a deck of this style, at
    // the cover view's size: the deck looks the same before and after it is
    // made.
    auto cover = DocumentItemDetailsHelper::coverStyleCover(coverStyle_, coverImageView_->bounds().size);
    // Without an icon the view keeps what it shows.
    if (!cover) return;
    // As behind a cover in the library's rows.
    coverImageView_->setBackgroundColor(CompatibleColor::systemBackground());
    // The image is stretched to fill the view's bounds, which is also the size it was rendered at.
    coverImageView_->setContentMode(ContentMode::ScaleToFill);
    coverImageView_->setImage(cover);
}

/*
 * Builds and runs the study options sheet: a grouped table over a Done bar, editing a private copy
 * of FIStudyOptions and handing it to the delegate when the sheet closes. addScene builds the
 * views, and viewDidLoad then wires the table, creates the one shuffle switch and fills the title
 * tables that the row counts read. The table callbacks draw rows from studyOptions_, and the
 * action methods change it and reload. A tap on the cards-per-session row opens a picker as the
 * field's input view, and isPickerOpen_ makes row taps only close it again.
 */
#include "app/study/FIStudyOptionsViewController.h"

#include <algorithm>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Format.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/tables/TableViewCell.h"

namespace {

// Multiplied by PickerView::kDefaultRowHeight to give the picker's height.
constexpr double kPickerVisibleRows = 7;

std::string localized(const std::string& key) {
    // Looks up the key in the main bundle, passing an empty default.
    return Bundle::main().localizedString(key, "");
}

}  // namespace

void FIStudyOptionsViewController::addScene(Storyboard& storyboard) {
    storyboard.addScene<FIStudyOptionsViewController>(kSceneIdentifier, [](FIStudyOptionsViewController& sheet) {
        auto root = std::make_shared<View>(Rect(0, 0, 540, 620));
        auto content = std::make_shared<View>(root->bounds());
        // The sheet is a card of its own: its bar lies over the sheet's
        // background, not over the screen the sheet covers.
        content->setBackgroundColor(Color::secondarySystemBackgroundColor());
        // Captured weakly because the sheet keeps the Done item in closeItem_ and the item keeps
        // this closure, so a strong capture would keep the sheet alive through its own item.
        std::weak_ptr<FIStudyOptionsViewController> weak =
            std::static_pointer_cast<FIStudyOptionsViewController>(sheet.shared_from_this());
        auto done = BarButtonItem::withSystemItem(BarButtonSystemItem::Done, [weak](BarButtonItem&) {
            if (auto self = weak.lock()) self->dismissModal();
        });
        auto bar = std::make_shared<Toolbar>(Rect(0, 0, content->bounds().size.width, Toolbar::kHeight));
        bar->setItems({BarButtonItem::withSystemItem(BarButtonSystemItem::FlexibleSpace), done});
        // The table starts at y = Toolbar::kHeight, so it sits below the bar rather than under it;
        // viewWillLayoutSubviews keeps that split at any size.
        auto table = std::make_shared<TableView>(
            Rect(0, Toolbar::kHeight, content->bounds().size.width, content->bounds().size.height - Toolbar::kHeight),
            TableViewStyle::Grouped);
        content->addSubview(bar);
        content->addSubview(table);
        root->addSubview(content);
        sheet.setView(root);
        sheet.setContentView(content);
        sheet.setTableView(table);
        // Only a weak reference is stored; the bar is owned as a subview of content.
        sheet.setCloseBar(bar);
        sheet.setCloseBarButtonItem(done);
        // Its bar shows no title; a screen reader finds the sheet by this one.
        sheet.setTitle(std::string("Options"));
    });
}

std::string FIStudyOptionsViewController::cardsPerSessionLabel(std::int64_t count) {
    // For example, 20 gives "20" and 999999 gives "∞".
    if (count == kUnlimitedCardsPerSession) return "∞";
    return std::to_string(count);
}

void FIStudyOptionsViewController::viewDidLoad() {
    FIModalOptionsViewController::viewDidLoad();
    if (tableView()) {
        // The "Cell" identifier must match the one cellForRowAtIndexPath dequeues.
        tableView()->registerClass<TableViewCell>("Cell");
        // selfAs returns a pointer that shares this controller's ownership, so the table holds it
        // as its data source without a separate lifetime.
        tableView()->setDataSource(selfAs<TableViewDataSource>());
        tableView()->setDelegate(selfAs<TableViewDelegate>());
    }
    // Created once and reused: every row 0 of section 1 shows this same switch, and the weak
    // capture keeps it from owning the controller.
    shuffleSwitch_ = std::make_shared<Switch>();
    std::weak_ptr<ViewController> weak = weak_from_this();
    shuffleSwitch_->addTarget(
        [weak](Control&) {
            if (auto self = std::static_pointer_cast<FIStudyOptionsViewController>(weak.lock()))
                self->shuffleSwitchChanged();
        },
        ControlEventValueChanged);
    sectionTitles_ = {localized("StudyOptionsStudyDirectionTitle"), localized("StudyOptionsStudySessionTitle")};
    // Row order in section 0 is also the studyDirection value: 0, 1 and 2 match the checkmark test
    // in cellForRowAtIndexPath.
    cellTitles_ = {
        {localized("StudyOptionsQuestionFirst"), localized("StudyOptionsAnswerFirst"),
         localized("StudyOptionsStudyBothWays")},
        {localized("StudyOptionsShuffle"), localized("StudyOptionsCardsPerSession")},
    };
    // Reloads after the titles are set; before this, cellTitles_ is empty and every section
    // reports zero rows.
    if (tableView()) tableView()->reloadData();
}

void FIStudyOptionsViewController::viewWillLayoutSubviews() {
    FIModalOptionsViewController::viewWillLayoutSubviews();
    if (!contentView()) return;
    // Each frame is set only when it differs, which avoids redundant layout passes.
    if (contentView()->frame() != view()->bounds()) contentView()->setFrame(view()->bounds());
    const Rect area = contentView()->bounds();
    double top = 0;
    if (auto bar = closeBar()) {
        const Rect barFrame(0, 0, area.size.width, Toolbar::kHeight);
        if (bar->frame() != barFrame) bar->setFrame(barFrame);
        top = Toolbar::kHeight;
    }
    // Clamped so a sheet shorter than the bar gives the table height 0 rather than a negative
    // height: with a height of 30 and a bar of 44, 30 − 44 gives 0.
    const Rect tableFrame(0, top, area.size.width, std::max(0.0, area.size.height - top));
    if (tableView() && tableView()->frame() != tableFrame) tableView()->setFrame(tableFrame);
}

void FIStudyOptionsViewController::dismissModal() {
    // Reports before the base dismisses the sheet, and does so every time, whether or not anything
    // changed.
    if (auto d = delegate()) d->studyOptionsChanged(studyOptions_);
    FIModalOptionsViewController::dismissModal();
}

// --- Actions ---

void FIStudyOptionsViewController::studyQuestionFirst() {
    // Reloads so the checkmark moves to the row whose index equals the new direction.
    studyOptions_.setStudyDirection(0);
    if (tableView()) tableView()->reloadData();
}

void FIStudyOptionsViewController::studyAnswerFirst() {
    studyOptions_.setStudyDirection(1);
    if (tableView()) tableView()->reloadData();
}

void FIStudyOptionsViewController::studyBothWays() {
    studyOptions_.setStudyDirection(2);
    if (tableView()) tableView()->reloadData();
}

void FIStudyOptionsViewController::shuffleSwitchChanged() {
    // Reads the switch itself and needs no reload, since the switch already shows its new state.
    studyOptions_.setShuffleCards(shuffleSwitch_->isOn());
}

// --- Table ---

std::int64_t FIStudyOptionsViewController::numberOfSectionsInTableView(TableView&) {
    // Fixed at two sections, while row counts come from cellTitles_.
    return 2;
}

std::int64_t FIStudyOptionsViewController::numberOfRowsInSection(TableView&, std::int64_t section) {
    if (section < 0 || section >= static_cast<std::int64_t>(cellTitles_.size())) return 0;
    return static_cast<std::int64_t>(cellTitles_[static_cast<std::size_t>(section)].size());
}

std::optional<std::string> FIStudyOptionsViewController::titleForHeaderInSection(TableView&, std::int64_t section) {
    if (section < 0 || section >= static_cast<std::int64_t>(sectionTitles_.size())) return std::nullopt;
    return sectionTitles_[static_cast<std::size_t>(section)];
}

std::shared_ptr<TableViewCell> FIStudyOptionsViewController::cellForRowAtIndexPath(TableView& tableView,
                                                                                   const IndexPath& indexPath) {
    auto cell = tableView.dequeueReusableCell("Cell", indexPath);
    // Clears both accessories first because cells are reused: without this, a recycled cell could
    // keep the switch, the field or a checkmark from another row.
    cell->setAccessoryView(nullptr);
    cell->setAccessoryType(TableViewCellAccessoryType::None);
    const auto section = static_cast<std::size_t>(indexPath.section);
    const auto row = static_cast<std::size_t>(indexPath.row);
    if (section < cellTitles_.size() && row < cellTitles_[section].size())
        cell->textLabel()->setText(cellTitles_[section][row]);
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    if (indexPath.section == 0) {
        if (indexPath.row == studyOptions_.studyDirection())
            cell->setAccessoryType(TableViewCellAccessoryType::Checkmark);
    } else if (indexPath.section == 1 && indexPath.row == 0) {
        shuffleSwitch_->setOn(studyOptions_.shuffleCards());
        cell->setAccessoryView(shuffleSwitch_);
    } else if (indexPath.section == 1 && indexPath.row == 1) {
        // A new field is made each time this row is drawn and replaces cardsPerSessionTextField_,
        // so that member always points at the field shown most recently.
        auto field = std::make_shared<TextField>(Rect(0, 0, 44, 44));
        field->setTextAlignment(TextAlignment::Right);
        field->setDelegate(selfAs<TextFieldDelegate>());
        field->setText(cardsPerSessionLabel(studyOptions_.numberOfCardsPerSession()));
        cardsPerSessionTextField_ = field;
        cell->setAccessoryView(field);
    }
    return cell;
}

void FIStudyOptionsViewController::didSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    // Any tap while the picker is open only resigns the field; textFieldDidEndEditing then clears
    // the flag.
    if (isPickerOpen_) {
        if (cardsPerSessionTextField_) cardsPerSessionTextField_->resignFirstResponder();
        return;
    }
    // Row 0 of section 1 holds the switch, so tapping that row does nothing here.
    if (indexPath.section == 0) {
        if (indexPath.row == 0) studyQuestionFirst();
        if (indexPath.row == 1) studyAnswerFirst();
        if (indexPath.row == 2) studyBothWays();
    } else if (indexPath.section == 1 && indexPath.row == 1) {
        if (cardsPerSessionTextField_) cardsPerSessionTextField_->becomeFirstResponder();
    }
}

// --- Cards per session ---

bool FIStudyOptionsViewController::textFieldShouldBeginEditing(TextField& textField) {
    // Seven rows high, the wheel shows whole rows only, three on each side
    // of the selected one: from the middle choice all six show in full.
    picker_ = std::make_shared<PickerView>(Rect(0, 0, 0, kPickerVisibleRows * PickerView::kDefaultRowHeight));
    picker_->setDelegate(selfAs<PickerViewDelegate>());
    picker_->setDataSource(selfAs<PickerViewDataSource>());
    const auto& choices = kCardsPerSessionChoices;
    // Preselects the current value: 50 is found at index 3, so row 3 is chosen without animation.
    // If the value is not one of the choices, no row is selected here.
    auto found = std::find(choices.begin(), choices.end(), studyOptions_.numberOfCardsPerSession());
    if (found != choices.end()) picker_->selectRow(found - choices.begin(), 0, false);
    textField.setInputView(picker_);
    isPickerOpen_ = true;
    return true;
}

void FIStudyOptionsViewController::textFieldDidEndEditing(TextField& textField) {
    isPickerOpen_ = false;
    // Resets the text from the options, so the field always shows the stored value after editing
    // ends.
    textField.setText(cardsPerSessionLabel(studyOptions_.numberOfCardsPerSession()));
}

std::int64_t FIStudyOptionsViewController::numberOfComponentsInPickerView(PickerView&) {
    return 1;
}

std::int64_t FIStudyOptionsViewController::numberOfRowsInComponent(PickerView&, std::int64_t) {
    // One row per choice, so six rows.
    return static_cast<std::int64_t>(kCardsPerSessionChoices.size());
}

std::optional<std::string> FIStudyOptionsViewController::titleForRow(PickerView&, std::int64_t row, std::int64_t) {
    if (row < 0 || row >= static_cast<std::int64_t>(kCardsPerSessionChoices.size())) return std::nullopt;
    const std::int64_t choice = kCardsPerSessionChoices[static_cast<std::size_t>(row)];
    // Row 5 holds 999999 and gets the "unlimited" text, while row 2 gives the format filled with
    // 20.
    if (choice == kUnlimitedCardsPerSession) return localized("CardsPerStudySessionUnlimited");
    // Cast to long so the formatted number matches a long argument in the format.
    return stringWithFormat(localized("XCardsPerStudySessionFormat"), static_cast<long>(choice));
}

void FIStudyOptionsViewController::didSelectRow(PickerView&, std::int64_t row, std::int64_t) {
    if (row < 0 || row >= static_cast<std::int64_t>(kCardsPerSessionChoices.size())) return;
    // Choosing a row commits it at once and closes the picker; out-of-range rows are ignored.
    studyOptions_.setNumberOfCardsPerSession(kCardsPerSessionChoices[static_cast<std::size_t>(row)]);
    if (cardsPerSessionTextField_) cardsPerSessionTextField_->resignFirstResponder();
}

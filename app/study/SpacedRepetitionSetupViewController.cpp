/*
 * Runs the review-interval screen. addScene builds its static table: three wrapping explanation
 * rows, then one row per box with a right-aligned field tagged kIntervalFieldTag. viewDidLoad
 * makes every edit of a box field write into entered_, and willDisplayCell copies entered_ back
 * into a field whose row appears. setInitialBoxIntervals seeds entered_; interval and boxIntervals
 * read it back through parseDecimal; viewDidDisappear hands the result to the handler only when it
 * differs from the initial intervals.
 */
#include "app/study/SpacedRepetitionSetupViewController.h"

#include <algorithm>
#include <charconv>

#include "app/study/FittedRowHeight.h"
#include "model/TWLogger.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"

namespace {

constexpr const char* kLogFile = "SpacedRepetitionSetupViewController";

void logLine(const std::string& message, std::uint32_t level, const char* function, int line) {
    TWLogger::sharedInstance().log(message, level, kLogFile, function, Value(line));
}

// A decimal integer: ASCII digits after an optional "+" or "-" and nothing
// else; none when the text is anything else or overflows 64 bits.
std::optional<std::int64_t> parseDecimal(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars reads a "-" itself, not a "+"; after either, only digits.
    if (first != last && *first == '+') ++first;
    // A '-' is skipped only when it is the text's first character: "+-5" leaves digits on '-' and
    // is refused, while "-5" reaches from_chars with its sign; an empty text or a lone sign is
    // refused here.
    const char* digits = (first != last && *first == '-' && first == text.data()) ? first + 1 : first;
    if (digits == last || *digits < '0' || *digits > '9') return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    // from_chars must use up the whole text: "12a" stops at 'a' and is refused, and a value beyond
    // 64 bits gives result_out_of_range.
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

// A box's row: its interval field at the row's trailing end, however wide the screen.
class BoxIntervalCell : public TableViewCell {
public:
    BoxIntervalCell() : TableViewCell(TableViewCellStyle::Default, std::nullopt) {}
    void layoutSubviews() override {
        TableViewCell::layoutSubviews();
        // The field keeps 16 points from the trailing edge: with a content width of 375 it sits at
        // x = 249, width 110. A content view narrower than 126 pins it at x = 0.
        if (View* field = contentView()->viewWithTag(SpacedRepetitionSetupViewController::kIntervalFieldTag))
            field->setFrame(Rect(std::max(0.0, contentView()->bounds().width() - 126), 7, 110, 30));
    }
};

}  // namespace

void SpacedRepetitionSetupViewController::setInitialBoxIntervals(std::optional<std::vector<std::int64_t>> intervals) {
    initialBoxIntervals_ = std::move(intervals);
    // Every call clears all seven entries first, so earlier edits never survive a new initial set.
    // Boxes past the end of a shorter list stay empty and so take their defaults; entries past
    // seven are ignored.
    for (std::size_t i = 0; i < kNumberOfBoxes; ++i) {
        entered_[i].reset();
        // A stored value equal to the default is not written into the field.
        if (initialBoxIntervals_ && i < initialBoxIntervals_->size() &&
            (*initialBoxIntervals_)[i] != defaultIntervals[i])
            entered_[i] = std::to_string((*initialBoxIntervals_)[i]);
    }
}

const std::optional<std::string>& SpacedRepetitionSetupViewController::enteredText(std::int64_t box) const {
    static const std::optional<std::string> none;
    // A box outside 1 to 7 gets a static empty optional, so the returned reference stays valid.
    if (box < 1 || box > static_cast<std::int64_t>(kNumberOfBoxes)) return none;
    return entered_[static_cast<std::size_t>(box - 1)];
}

std::int64_t SpacedRepetitionSetupViewController::interval(std::int64_t box, std::int64_t defaultValue) const {
    const auto& text = enteredText(box);
    if (!text || text->empty()) return defaultValue;
    auto value = parseDecimal(*text);
    // A value of 1 or less (for example "0" or "-3") falls back to the default just as an empty
    // field does: "1" entered in box 2 yields 4.
    if (!value || *value <= 1) return defaultValue;
    return *value;
}

std::optional<std::vector<std::int64_t>> SpacedRepetitionSetupViewController::boxIntervals() const {
    std::vector<std::int64_t> intervals;
    for (std::size_t i = 0; i < kNumberOfBoxes; ++i)
        intervals.push_back(interval(static_cast<std::int64_t>(i) + 1, defaultIntervals[i]));
    // Entering a default explicitly counts as a default: "2" in box 1 with every other box empty
    // still gives nil, so no custom intervals are stored.
    if (std::equal(intervals.begin(), intervals.end(), defaultIntervals.begin())) return std::nullopt;
    return intervals;
}

void SpacedRepetitionSetupViewController::done() {
    if (auto presenter = presentingViewController()) presenter->dismissViewController(true);
}

std::int64_t SpacedRepetitionSetupViewController::boxForRow(const IndexPath& indexPath) {
    if (indexPath.section != 0 || indexPath.row < kFirstBoxRow ||
        indexPath.row >= kFirstBoxRow + static_cast<std::int64_t>(kNumberOfBoxes))
        return 0;
    return indexPath.row - kFirstBoxRow + 1;
}

TextField* SpacedRepetitionSetupViewController::intervalField(TableViewCell& cell) {
    // Null when no view has the tag or that view is not a text field; callers skip such cells.
    return dynamic_cast<TextField*>(cell.viewWithTag(kIntervalFieldTag));
}

void SpacedRepetitionSetupViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    // The box fields are the static cells' own: each change goes into the
    // model at once, whether or not its row stays in view.
    if (staticSections().empty()) return;
    // Only section 0 is scanned, matching boxForRow, which gives 0 for every other section.
    const auto& cells = staticSections().front().cells;
    auto self = std::static_pointer_cast<SpacedRepetitionSetupViewController>(shared_from_this());
    std::weak_ptr<SpacedRepetitionSetupViewController> weakSelf = self;
    for (std::int64_t row = 0; row < static_cast<std::int64_t>(cells.size()); ++row) {
        const std::int64_t box = boxForRow({0, row});
        if (box == 0) continue;
        TextField* field = intervalField(*cells[static_cast<std::size_t>(row)]);
        if (!field) continue;
        field->setDelegate(std::static_pointer_cast<TextFieldDelegate>(self));
        field->addTarget(
            [weakSelf, box](Control& sender) {
                auto strongSelf = weakSelf.lock();
                if (!strongSelf) return;
                // Each closure captures its own box by value; the text is stored as typed, even
                // when empty or not a number, and interval decides later.
                strongSelf->entered_[static_cast<std::size_t>(box - 1)] = static_cast<TextField&>(sender).text();
            },
            ControlEventEditingChanged);
    }
}

void SpacedRepetitionSetupViewController::willDisplayCell(TableView&, TableViewCell& cell, const IndexPath& indexPath) {
    const std::int64_t box = boxForRow(indexPath);
    if (box == 0) return;
    const auto& text = entered_[static_cast<std::size_t>(box - 1)];
    if (!text) return;  // left as designed
    if (TextField* field = intervalField(cell)) field->setText(text);
}

void SpacedRepetitionSetupViewController::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    if (auto cell = tableView.cellForRowAtIndexPath(indexPath))
        if (TextField* field = intervalField(*cell)) field->becomeFirstResponder();
    tableView.deselectRowAtIndexPath(indexPath, true);
}

double SpacedRepetitionSetupViewController::heightForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    // A table row height of zero or less falls back to 44 points.
    const double standard = tableView.rowHeight() > 0 ? tableView.rowHeight() : 44;
    // Box rows and rows outside section 0 keep the standard height; only the explanation rows
    // before kFirstBoxRow are measured.
    if (indexPath.section != 0 || indexPath.row >= kFirstBoxRow || staticSections().empty()) return standard;
    const auto& cells = staticSections().front().cells;
    if (indexPath.row < 0 || indexPath.row >= static_cast<std::int64_t>(cells.size())) return standard;
    return fittedRowHeight(tableView, *cells[static_cast<std::size_t>(indexPath.row)]);
}

bool SpacedRepetitionSetupViewController::textFieldShouldReturn(TextField& textField) {
    // Return only ends editing; the value has already reached the model through the
    // editing-changed target.
    textField.resignFirstResponder();
    return true;
}

void SpacedRepetitionSetupViewController::viewWillDisappear(bool animated) {
    TableViewController::viewWillDisappear(animated);
    logLine("will disappear", TWLogger::LevelWarning, "viewWillDisappear(_:)", __LINE__);
}

void SpacedRepetitionSetupViewController::viewDidDisappear(bool animated) {
    TableViewController::viewDidDisappear(animated);
    logLine("did disappear", TWLogger::LevelWarning, "viewDidDisappear(_:)", __LINE__);
    auto intervals = boxIntervals();
    // Equal means the same count and equal numbers; nil equals only nil.
    if (intervals == initialBoxIntervals_) return;
    // When no handler is set, a change is dropped.
    if (handler_) handler_(intervals);
}

void SpacedRepetitionSetupViewController::addScene(Storyboard& storyboard) {
    storyboard.addScene<SpacedRepetitionSetupViewController>(
        kSceneIdentifier, [](SpacedRepetitionSetupViewController& controller) {
            controller.setView(std::make_shared<TableView>(Rect(0, 0, 390, 844), TableViewStyle::Grouped));
            std::vector<std::shared_ptr<TableViewCell>> cells;
            // The explanations wrap onto a second line where the width asks for it.
            auto explanation = [&](std::string text) {
                auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, std::nullopt);
                cell->textLabel()->setText(std::move(text));
                cell->textLabel()->setNumberOfLines(0);
                cell->setSelectionStyle(TableViewCellSelectionStyle::None);
                cells.push_back(cell);
            };
            explanation("Each time you know a card, it moves up one box.");
            explanation("A card is due again after the interval of its box.");
            explanation("Intervals in days:");
            for (std::size_t i = 0; i < kNumberOfBoxes; ++i) {
                auto cell = std::make_shared<BoxIntervalCell>();
                cell->textLabel()->setText("Box " + std::to_string(i + 1));
                // This frame is only a start; BoxIntervalCell moves the field to the trailing edge
                // on every layout.
                auto field = std::make_shared<TextField>(Rect(250, 7, 110, 30));
                field->setTag(kIntervalFieldTag);
                field->setTextAlignment(TextAlignment::Right);
                // An empty field shows the default as its placeholder, which is why
                // setInitialBoxIntervals leaves defaults out of the text.
                field->setPlaceholder(std::to_string(defaultIntervals[i]));
                // Named by its row: the placeholder is only the default interval.
                field->setAccessibilityLabel("Box " + std::to_string(i + 1));
                cell->contentView()->addSubview(field);
                cells.push_back(cell);
            }
            // One section with no header or footer: three explanations, then seven boxes, so box 1
            // lands on row 3, which is kFirstBoxRow.
            controller.setStaticSections({{std::nullopt, std::move(cells), std::nullopt}});
            controller.setTitle(std::string("Review Intervals"));
            std::weak_ptr<ViewController> weakController = controller.shared_from_this();
            controller.navigationItem().setRightBarButtonItem(
                BarButtonItem::withSystemItem(BarButtonSystemItem::Done, [weakController](BarButtonItem&) {
                    if (auto strong =
                            std::static_pointer_cast<SpacedRepetitionSetupViewController>(weakController.lock()))
                        strong->done();
                }));
        });
}

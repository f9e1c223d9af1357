/*
 * Builds a scrolling table of sections and rows on top of a scroll view: the data source supplies
 * counts, cells and titles, and the delegate supplies heights, header and footer views, and
 * answers about selection, editing and swipe actions. reloadData and the row-update methods keep
 * rowCounts_ matched to the data source. computeLayout turns those counts and heights into
 * per-section runs of equal-height rows, and tileRows asks for cells only for rows that meet the
 * bounds, sending the others to per-identifier reuse pools. Headers and footers are made once per
 * reload and added as they scroll into view. A sideways pan recogniser and the user* methods drive
 * swipe actions, selection, moving and deleting, and the tiling_ flag keeps tileRows from running
 * again while the data source is asked for cells.
 */
#include "platform/ui/tables/TableView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Error.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/input/GestureRecognizer.h"

namespace {

// Every misuse found below ends here: an unregistered identifier, counts that disagree with the
// data source, or a bad batch update. The exception name is fixed and only the reason text varies.
[[noreturn]] void raiseInconsistency(const std::string& reason) {
    throw NamedException("NSInternalInconsistencyException", reason);
}

// The controller whose view holds the view (a segue's source for a cell).
std::shared_ptr<ViewController> owningController(View& view) {
    // Starts at the view itself and climbs the superview chain, so the nearest view that has a
    // controller wins. Returns nullptr when no view up to the root has one.
    for (View* v = &view; v; v = v->superview())
        if (ViewController* controller = v->viewController()) return controller->shared_from_this();
    return nullptr;
}

// How far a row's content slides before a release reveals its actions, and
// the share of the row's width past which a release performs the first one.
constexpr double kRevealDistance = 30;
// With a 375-point-wide table, a release at dx <= -225 (0.6 × 375) counts as a full swipe.
constexpr double kFullSwipeShare = 0.6;
// A button is as wide as its content plus 30, but never narrower than this; see
// makeSwipeActionsView.
constexpr double kSwipeButtonMinimumWidth = 74;
// Inset grouped rows keep this far from the table's sides.
constexpr double kInsetGroupedMargin = 16;

// The drag that swipes a row: a mostly sideways movement.
// A sideways drag over a row that has actions to reveal, or while a row shows
// them (to close them); any other drag is left to the views around the table
// (a page view's swipe, a navigation's swipe back).
class RowSwipeGestureRecognizer : public PanGestureRecognizer {
public:
    // Begins only when the drag is more sideways than vertical; an exact diagonal is refused. The
    // start point is the current location minus the translation, so the row checked is the one
    // first touched. For example, a touch now at (100, 240) after a translation of (-40, 5)
    // started at (140, 235).
    bool canBegin() const override {
        const Point t = translationInView(nullptr);
        if (std::abs(t.x) <= std::abs(t.y)) return false;
        auto* table = dynamic_cast<TableView*>(view());
        if (!table) return false;
        // While some row shows its actions, any sideways drag may begin, even over another row or
        // empty space, so the drag can close them.
        if (table->swipedRow()) return true;
        const Point at = locationInView(table);
        const Point start{at.x - t.x, at.y - t.y};
        auto row = table->indexPathForRowAtPoint(start);
        return row && table->swipeActionsForRow(*row) != nullptr;
    }
};

// An explicit background colour wins; otherwise destructive actions get the system red and all
// others the system gray.
Color swipeActionColor(const ContextualAction& action) {
    if (action.backgroundColor()) return *action.backgroundColor();
    return action.style() == ContextualAction::Style::Destructive ? Color::systemRedColor() : Color::systemGrayColor();
}

// The revealed actions' buttons side by side, each as wide as its title
// asks; while a drag uncovers less than that they share what shows in
// proportion, and a row dragged further stretches the outermost one.
class SwipeActionsView : public View {
public:
    // Widths are kept in the same order as the buttons, and layoutSubviews pairs them by index.
    // The pairing loop stops at the shorter of the two lists.
    void addButton(const std::shared_ptr<Button>& button, double width) {
        addSubview(button);
        widths_.push_back(width);
    }
    // Example with natural widths 80 and 100 (sum 180): at a bounds width of 90, share is 0.5 and
    // extra is 0, so the buttons get 40 and 50. At 240, share is 1 and extra is 60, so they get 80
    // and 160. The last button gets the extra width, and it holds the configuration's first
    // action.
    void layoutSubviews() override {
        View::layoutSubviews();
        const auto& buttons = subviews();
        double natural = 0;
        for (double width : widths_) natural += width;
        const double extra = std::max(0.0, bounds().size.width - natural);
        // With no buttons, natural is 0 and share stays 1, which avoids dividing by zero.
        const double share = natural > 0 ? std::min(1.0, bounds().size.width / natural) : 1;
        double x = 0;
        for (std::size_t i = 0; i < buttons.size() && i < widths_.size(); ++i) {
            const double width = widths_[i] * share + (i + 1 == buttons.size() ? extra : 0);
            buttons[i]->setFrame(Rect(x, 0, width, bounds().size.height));
            x += width;
        }
    }

private:
    std::vector<double> widths_;
};

// The revealed actions' buttons side by side, the first one outermost.
std::shared_ptr<View> makeSwipeActionsView(const SwipeActionsConfiguration& configuration, double height,
                                           const std::function<void(const std::string&)>& tapped) {
    // Walking the actions from last to first puts the first action's button at the largest x, next
    // to the row's trailing edge. That button is also the last subview, which SwipeActionsView
    // stretches.
    auto view = std::make_shared<SwipeActionsView>();
    double x = 0;
    const auto& actions = configuration.actions();
    for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
        // The tap callback reports only this title. userTapSwipeAction finds the action again by
        // comparing titles in configuration order.
        const std::string title = (*it)->title().value_or("");
        auto button = std::make_shared<Button>(ButtonType::Custom);
        button->setTitle(title, ControlStateNormal);
        button->setTitleColor(Color::whiteColor(), ControlStateNormal);
        button->setBackgroundColor(swipeActionColor(**it));
        button->setClipsToBounds(true);
        // An image is shown only for an action that has no title.
        if (!(*it)->title() && (*it)->image()) button->setImage((*it)->image(), ControlStateNormal);
        // Example: content 50 wide gives max(74, 80) = 80; content 30 wide gives max(74, 60) = 74.
        const double width = std::max(kSwipeButtonMinimumWidth, button->intrinsicContentSize().width + 30);
        button->setFrame(Rect(x, 0, width, height));
        button->addTarget([tapped, title](Control&) { tapped(title); }, ControlEventTouchUpInside);
        view->addButton(button, width);
        x += width;
    }
    // The container spans the summed button widths at the row's height.
    view->setFrame(Rect(0, 0, x, height));
    return view;
}

}  // namespace

std::shared_ptr<ContextualAction> ContextualAction::contextualActionWithStyle(Style style,
                                                                              std::optional<std::string> title,
                                                                              Handler handler) {
    // Builds the action with its style, optional title and handler, which userTapSwipeAction later
    // calls.
    return std::make_shared<ContextualAction>(style, std::move(title), std::move(handler));
}

// --- TableViewHeaderFooterView ---

TableViewHeaderFooterView::TableViewHeaderFooterView(std::optional<std::string> reuseIdentifier)
    : View(Rect(0, 0, 320, 28)), reuseIdentifier_(std::move(reuseIdentifier)) {
    // The content view starts at the initial 320×28 bounds; layoutSubviews keeps it matched to
    // later bounds.
    contentView_ = std::make_shared<View>(bounds());
    addSubview(contentView_);
}

// Created on first use. That call adds the label to the content view and asks for layout.
// heightForWidth and layoutSubviews treat a missing label as no text.
const std::shared_ptr<Label>& TableViewHeaderFooterView::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>();
        textLabel_->setFont(Font::systemFont(13));
        textLabel_->setTextColor(Color::secondaryLabelColor());
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_;
}

// Always creates the label through textLabel(). Footers wrap with no line limit. Plain headers get
// 15-point semibold label-coloured text and a background. Grouped headers keep the 13-point
// secondary style set in textLabel().
void TableViewHeaderFooterView::styleForTable(TableViewStyle style, bool footer) {
    tableStyle_ = style;
    footer_ = footer;
    const auto& label = textLabel();
    if (footer) {
        label->setNumberOfLines(0);
    } else if (style == TableViewStyle::Plain) {
        label->setFont(Font::systemFont(15, FontWeight::Semibold));
        label->setTextColor(Color::labelColor());
        setBackgroundColor(Color::dynamic(Color::rgb(0xF2F2F7), Color::rgb(0x1C1C1E)));
    }
    setNeedsLayout();
}

double TableViewHeaderFooterView::heightForWidth(double width) const {
    // Returns 0 when the view was never styled for a table, has no label, or has empty text.
    // fittedHeight then keeps the height the table asked for.
    if (!tableStyle_ || !textLabel_ || !textLabel_->text() || textLabel_->text()->empty()) return 0;
    // One line fits the table's heights; more lines need more room.
    const Size text = measureText(*textLabel_->text(), textLabel_->font(), std::max(0.0, width - 32), footer_);
    // Example: a line height of 15.5 rounds up to 16. A measured 16 returns 0 (the table's height
    // suffices), while 48 returns 62 (48 plus 14 of padding). The width passed in loses 32 for the
    // two 16-point side margins.
    if (text.height <= std::ceil(textLabel_->font().lineHeight())) return 0;
    return std::ceil(text.height) + 14;
}

// Places the label in one of three ways: footers wrap from 6 points down; non-plain headers tall
// enough sit just above the rows; anything else fills the height.
void TableViewHeaderFooterView::layoutSubviews() {
    const Rect b = bounds();
    contentView_->setFrame(b);
    if (!textLabel_) return;
    const double width = std::max(0.0, b.size.width - 32);
    const double line = std::ceil(textLabel_->font().lineHeight());
    if (tableStyle_ && footer_) {
        // Below the rows, wrapping.
        textLabel_->setFrame(Rect(16, std::min(6.0, b.size.height), width, std::max(0.0, b.size.height - 6)));
    } else if (tableStyle_ && *tableStyle_ != TableViewStyle::Plain && b.size.height > line + 6) {
        // On the line just above the rows.
        textLabel_->setFrame(Rect(16, b.size.height - line - 6, width, line));
    } else {
        // This covers plain headers, unstyled views, and grouped headers no taller than one line
        // plus 6: the label fills the whole height.
        textLabel_->setFrame(Rect(16, 0, width, b.size.height));
    }
}

// --- TableViewDelegate defaults ---

double TableViewDelegate::heightForRowAtIndexPath(TableView& tableView, const IndexPath&) {
    // The delegate's defaults hand back the table's own settings. A rowHeight of
    // kTableViewAutomaticDimension is resolved later in rowHeightFor.
    return tableView.rowHeight();
}

double TableViewDelegate::estimatedHeightForRowAtIndexPath(TableView& tableView, const IndexPath&) {
    // Default estimate: the table's estimatedRowHeight; rowHeightFor uses 44 when this is not
    // positive.
    return tableView.estimatedRowHeight();
}

double TableViewDelegate::heightForHeaderInSection(TableView& tableView, std::int64_t) {
    // Default header height. headerFooterHeight replaces a negative value with the table's
    // standard height.
    return tableView.sectionHeaderHeight();
}

double TableViewDelegate::heightForFooterInSection(TableView& tableView, std::int64_t) {
    // Default footer height, treated like the header height in headerFooterHeight.
    return tableView.sectionFooterHeight();
}

// --- TableView ---

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
    // Only grouped and inset-grouped tables get this background; plain tables keep the scroll
    // view's own.
    if (style_ != TableViewStyle::Plain) setBackgroundColor(Color::dynamic(Color::rgb(0xF2F2F7), Color::blackColor()));
    // The target lambda captures a raw this pointer, so the destructor must remove it before the
    // table is gone.
    rowPan_ = std::make_shared<RowSwipeGestureRecognizer>();
    // The recogniser may outlive this view; the destructor removes this target.
    rowPanTarget_ = rowPan_->addTarget([this](GestureRecognizer& recognizer) { handleRowPan(recognizer); });
    addGestureRecognizer(rowPan_);
}

TableView::~TableView() {
    // Removes the target so a recogniser that outlives the table no longer calls handleRowPan on
    // it.
    rowPan_->removeTarget(rowPanTarget_);
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate) {
    tableDelegate_ = delegate;
    // The same object also serves as the scroll view's delegate. If it has already expired, the
    // scroll delegate is set to empty.
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(delegate.lock()));
}

void TableView::setBackgroundView(std::shared_ptr<View> view) {
    // Index 0 puts the background behind every cell. tileRows resizes it to the visible bounds and
    // sends it to the back again on every pass.
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) {
        insertSubview(backgroundView_, 0);
        backgroundView_->setFrame(bounds());
    }
}

// Replacing the header moves every row, because computeLayout starts the first section below the
// header's height.
void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(view);
    if (tableHeaderView_) addSubview(tableHeaderView_);
    tileRows();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(view);
    if (tableFooterView_) addSubview(tableFooterView_);
    // The footer is placed after the last section's footer by computeLayout, which tileRows runs.
    tileRows();
}

void TableView::registerCellFactory(const std::string& reuseIdentifier, CellFactory factory) {
    // Registering an identifier again replaces its earlier factory.
    factories_[reuseIdentifier] = std::move(factory);
}

void TableView::setSelectionSegue(const std::string& reuseIdentifier, std::string segueIdentifier) {
    // The segue name is attached to every cell dequeued with this identifier; userTapRow triggers
    // it outside editing.
    selectionSegues_[reuseIdentifier] = std::move(segueIdentifier);
}

// Hands back the most recently pooled cell, after prepareForReuse. Returns nullptr when the pool
// is empty and never creates a cell.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& reuseIdentifier) {
    auto& pool = reusePool_[reuseIdentifier];
    if (pool.empty()) return nullptr;
    auto cell = std::move(pool.back());
    pool.pop_back();
    cell->prepareForReuse();
    return cell;
}

// Reuses a pooled cell when there is one; otherwise builds one with the registered factory. An
// identifier with no factory throws the inconsistency exception.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& reuseIdentifier,
                                                              const IndexPath& indexPath) {
    auto cell = dequeueReusableCell(reuseIdentifier);
    if (!cell) {
        auto it = factories_.find(reuseIdentifier);
        if (it == factories_.end())
            raiseInconsistency("unable to dequeue a cell with identifier " + reuseIdentifier +
                               " - must register a nib or a class for the identifier");
        cell = it->second(reuseIdentifier);
        // A factory-built cell without an identifier takes the requested one, so recycle can later
        // pool it; recycle keeps no cell that lacks one.
        if (cell && !cell->reuseIdentifier()) cell->setReuseIdentifier(reuseIdentifier);
    }
    if (auto segue = selectionSegues_.find(reuseIdentifier); segue != selectionSegues_.end())
        cell->setSelectionSegueIdentifier(segue->second);
    // While the rows are tiled the cell takes its row's frame and its place
    // in the table at once: the data source lays it out at the size and in
    // the place it is shown at, and once only (a cell put in the table
    // afterwards would be laid out again).
    if (tiling_ && cell && hasRowLayout(indexPath)) {
        // Puts the cell at its row's frame, inset for inset-grouped tables, before the data source
        // configures it.
        cell->setFrame(cellFrame(rectForRowAtIndexPath(indexPath)));
        if (cell->superview() != this) addSubview(cell);
        // tileRows checks this list against the cell the data source returns and takes any other
        // listed cell back out of the table.
        placedWhileTiling_.push_back(cell);
    }
    return cell;
}

void TableView::registerHeaderFooterFactory(const std::string& reuseIdentifier, HeaderFooterFactory factory) {
    // Registering an identifier again replaces its factory.
    headerFooterFactories_[reuseIdentifier] = std::move(factory);
}

std::shared_ptr<TableViewHeaderFooterView> TableView::dequeueReusableHeaderFooterView(
    const std::string& reuseIdentifier) {
    // Pooled views are reused last-in, first-out. Unlike cells, a missing factory gives nullptr
    // rather than an exception.
    auto& pool = headerFooterPool_[reuseIdentifier];
    if (!pool.empty()) {
        auto view = pool.back();
        pool.pop_back();
        view->prepareForReuse();
        return view;
    }
    auto it = headerFooterFactories_.find(reuseIdentifier);
    return it == headerFooterFactories_.end() ? nullptr : it->second(reuseIdentifier);
}

// --- Data ---

void TableView::recycle(std::shared_ptr<TableViewCell> cell, bool keepInTable) {
    // With keepInTable, the cell stays a subview; reloadData takes out whichever pooled cells were
    // not reused. Swipe actions, selection and highlight are cleared. A cell without a reuse
    // identifier is not pooled, so the table holds no reference to it afterwards.
    if (!keepInTable) cell->removeFromSuperview();
    cell->setSwipeActionsView(nullptr);
    cell->setSelected(false);
    cell->setHighlighted(false);
    if (const auto& identifier = cell->reuseIdentifier()) reusePool_[*identifier].push_back(std::move(cell));
}

// Takes the shown headers and footers out and returns each reusable made view to its pool. It then
// asks again for every section, so madeHeaders_ and madeFooters_ hold every section's view, while
// headers_ and footers_ hold only those now in the table.
void TableView::makeHeadersAndFooters() {
    for (auto& [section, view] : headers_) view->removeFromSuperview();
    for (auto& [section, view] : footers_) view->removeFromSuperview();
    headers_.clear();
    footers_.clear();
    // Only TableViewHeaderFooterView objects with a reuse identifier are pooled. Title-made views
    // have no identifier and are dropped.
    for (auto* made : {&madeHeaders_, &madeFooters_})
        for (auto& [section, view] : *made)
            if (auto reusable = std::dynamic_pointer_cast<TableViewHeaderFooterView>(view);
                reusable && reusable->reuseIdentifier())
                headerFooterPool_[*reusable->reuseIdentifier()].push_back(reusable);
    madeHeaders_.clear();
    madeFooters_.clear();
    for (std::int64_t section = 0; section < numberOfSections(); ++section) {
        if (auto header = makeHeaderFooter(section, true)) madeHeaders_[section] = header;
        if (auto footer = makeHeaderFooter(section, false)) madeFooters_[section] = footer;
    }
}

void TableView::reloadData() {
    // Holds a strong reference while the data source and delegate are called. It stays empty if
    // the table is not owned by a shared_ptr.
    auto keep = weak_from_this().lock();
    // The cells stay in the table while the rows are tiled again: those that
    // come back for the new rows are not taken out and put in again; the
    // others leave once the rows are tiled.
    for (auto& [indexPath, cell] : cells_) recycle(std::move(cell), true);
    cells_.clear();
    measuredHeights_.clear();
    // A reload forgets measured heights, selection and any open swipe actions.
    selected_.clear();
    closeSwipeActions();
    rowCounts_.clear();
    if (auto dataSource = dataSource_.lock()) {
        const std::int64_t sections = dataSource->numberOfSectionsInTableView(*this);
        for (std::int64_t section = 0; section < sections; ++section)
            rowCounts_.push_back(std::max<std::int64_t>(0, dataSource->numberOfRowsInSection(*this, section)));
    }
    // Headers and footers must exist before tileRows, because computeLayout reads madeHeaders_ and
    // madeFooters_ through headerFooterHeight.
    makeHeadersAndFooters();
    tileRows();
    restWithinContentEnd();
    // Cells that went to the pool but were not dequeued for a new row are still subviews at this
    // point; they leave now.
    for (auto& [identifier, pool] : reusePool_)
        for (const auto& cell : pool)
            if (cell->superview() == this) cell->removeFromSuperview();
}

void TableView::endUpdates() {
    // Extra calls leave the depth at zero instead of making it negative.
    if (updateDepth_ > 0) --updateDepth_;
}

// Records the reload, marked by whether it falls inside an update block. Row counts are not
// checked. Each listed row loses its measured height and its cell, so tileRows asks the data
// source again for those still in view.
void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation) {
    auto keep = weak_from_this().lock();
    rowUpdates_.push_back({TableViewRowUpdate::Kind::Reload, indexPaths, animation, updateDepth_ > 0});
    for (const auto& indexPath : indexPaths) {
        measuredHeights_.erase(indexPath);
        auto it = cells_.find(indexPath);
        if (it == cells_.end()) continue;
        recycle(std::move(it->second));
        cells_.erase(it);
    }
    tileRows();
}

// Each changed path moves its section's expected count by sign, and every section must then equal
// the data source's count. Example: a section had 5 rows and rows 1 and 3 are deleted, so 3 is
// expected; a reported 4 throws. rowCounts_ changes only when all sections agree. With no data
// source, nothing happens.
void TableView::recountRows(const std::vector<IndexPath>& changed, std::int64_t sign) {
    auto dataSource = dataSource_.lock();
    if (!dataSource) return;
    std::vector<std::int64_t> expected = rowCounts_;
    for (const auto& indexPath : changed) {
        // A path in a section that does not exist throws before any count is compared.
        if (indexPath.section < 0 || indexPath.section >= numberOfSections())
            raiseInconsistency("attempt to change a row in section " + std::to_string(indexPath.section) +
                               ", but there are only " + std::to_string(numberOfSections()) + " sections");
        expected[static_cast<std::size_t>(indexPath.section)] += sign;
    }
    for (std::size_t section = 0; section < expected.size(); ++section) {
        const std::int64_t now = dataSource->numberOfRowsInSection(*this, static_cast<std::int64_t>(section));
        if (now != expected[section])
            raiseInconsistency(
                "Invalid update: invalid number of rows in section " + std::to_string(section) +
                ". The number of rows contained in an existing section after the update (" + std::to_string(now) +
                ") must be equal to the number of rows contained in that "
                "section before the update (" +
                std::to_string(rowCounts_[section]) + "), plus or minus the number of rows inserted or deleted");
    }
    rowCounts_ = expected;
}

// Drops every cell and every measured height. tileRows then asks the data source again for each
// visible row at its new place.
void TableView::relayOutAfterUpdate() {
    for (auto& [indexPath, cell] : cells_) recycle(std::move(cell));
    cells_.clear();
    measuredHeights_.clear();
    closeSwipeActions();
    tileRows();
    restWithinContentEnd();
}

// Checks the counts first, so a mismatch throws before the selection changes.
void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation) {
    auto keep = weak_from_this().lock();
    rowUpdates_.push_back({TableViewRowUpdate::Kind::Delete, indexPaths, animation, updateDepth_ > 0});
    recountRows(indexPaths, -1);
    // Selected rows below a deleted one move up; deleted ones go.
    std::vector<IndexPath> sorted = indexPaths;
    std::sort(sorted.begin(), sorted.end());
    // Example: deleting (0,1) and (0,3) moves a selected (0,4) up two rows to (0,2), drops a
    // selected (0,3), and leaves (1,0) alone.
    auto shifted = [&](IndexPath p) -> std::optional<IndexPath> {
        std::int64_t above = 0;
        for (const auto& d : sorted) {
            if (d == p) return std::nullopt;
            if (d.section == p.section && d.row < p.row) ++above;
        }
        return IndexPath{p.section, p.row - above};
    };
    std::vector<IndexPath> selected;
    for (const auto& p : selected_)
        if (auto moved = shifted(p)) selected.push_back(*moved);
    selected_ = std::move(selected);
    relayOutAfterUpdate();
}

// Inserted rows push selected rows at or after them down.
void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation) {
    auto keep = weak_from_this().lock();
    rowUpdates_.push_back({TableViewRowUpdate::Kind::Insert, indexPaths, animation, updateDepth_ > 0});
    recountRows(indexPaths, +1);
    std::vector<IndexPath> sorted = indexPaths;
    std::sort(sorted.begin(), sorted.end());
    for (auto& p : selected_) {
        std::int64_t row = p.row;
        // The sorted order lets each earlier insert raise the row before later ones are compared.
        // Example: inserting (0,1) and (0,2) moves a selected (0,1) to 2 and then to 3.
        for (const auto& i : sorted)
            if (i.section == p.section && i.row <= row) ++row;
        p.row = row;
    }
    relayOutAfterUpdate();
}

// Applies deletes, inserts and moves together. Old rows are mapped to their new places, and cells,
// measured heights and selection follow their rows. The number of sections must not change, and
// every listed path is checked against the counts before or after the update.
void TableView::performBatchUpdates(const std::vector<IndexPath>& deletes, const std::vector<IndexPath>& inserts,
                                    const std::vector<std::pair<IndexPath, IndexPath>>& moves,
                                    TableViewRowAnimation animation) {
    auto keep = weak_from_this().lock();
    auto dataSource = dataSource_.lock();
    if (!dataSource) return;
    const std::size_t sections = rowCounts_.size();
    // The section count is compared before anything is recorded, so a changed section count leaves
    // rowUpdates_ as it was.
    if (dataSource->numberOfSectionsInTableView(*this) != static_cast<std::int64_t>(sections))
        raiseInconsistency("Invalid batch update: the number of sections changed");
    // Batch records are always marked as inside an update block.
    if (!deletes.empty()) rowUpdates_.push_back({TableViewRowUpdate::Kind::Delete, deletes, animation, true});
    if (!inserts.empty()) rowUpdates_.push_back({TableViewRowUpdate::Kind::Insert, inserts, animation, true});
    for (const auto& [from, to] : moves)
        rowUpdates_.push_back({TableViewRowUpdate::Kind::Move, {from, to}, animation, true});

    // New counts come from the data source, with negatives kept as 0, as in reloadData.
    std::vector<std::int64_t> newCounts(sections);
    for (std::size_t s = 0; s < sections; ++s)
        newCounts[s] =
            std::max<std::int64_t>(0, dataSource->numberOfRowsInSection(*this, static_cast<std::int64_t>(s)));

    // Marks the rows that go (before) and the places that are taken (after).
    std::vector<std::vector<char>> gone(sections), taken(sections);
    for (std::size_t s = 0; s < sections; ++s) {
        gone[s].assign(static_cast<std::size_t>(rowCounts_[s]), 0);
        taken[s].assign(static_cast<std::size_t>(newCounts[s]), 0);
    }
    // Throws for a path outside its section's count, or for a row marked twice in the same array.
    // Deleting and moving from the same row throws, and so do an insert and a move landing on the
    // same place.
    auto mark = [&](const IndexPath& p, std::vector<std::vector<char>>& marks, const char* what) {
        if (p.section < 0 || static_cast<std::size_t>(p.section) >= sections || p.row < 0 ||
            static_cast<std::size_t>(p.row) >= marks[static_cast<std::size_t>(p.section)].size())
            raiseInconsistency(std::string("Invalid batch update: ") + what + " of row " + std::to_string(p.row) +
                               " in section " + std::to_string(p.section) + ", which does not exist");
        char& m = marks[static_cast<std::size_t>(p.section)][static_cast<std::size_t>(p.row)];
        if (m)
            raiseInconsistency(std::string("Invalid batch update: ") + what + " of row " + std::to_string(p.row) +
                               " in section " + std::to_string(p.section) + " told twice");
        m = 1;
    };
    for (const auto& p : deletes) mark(p, gone, "delete");
    for (const auto& [from, to] : moves) {
        mark(from, gone, "move");
        mark(to, taken, "move");
    }
    for (const auto& p : inserts) mark(p, taken, "insert");

    // Where every row of before is now: a moved row at its destination, the
    // others in order into the places left in their section.
    std::vector<std::vector<std::optional<IndexPath>>> target(sections);
    // Unmarked old rows fill the untaken new places in order. Example: 4 rows, delete row 1,
    // insert at 0, still 4 after: gone = [0,1,0,0] and taken = [1,0,0,0], so rows 0, 2 and 3 go to
    // 1, 2 and 3. A reported 5 leaves place 4 empty and throws; a reported 3 leaves row 3 no place
    // and throws.
    for (std::size_t s = 0; s < sections; ++s) {
        target[s].assign(static_cast<std::size_t>(rowCounts_[s]), std::nullopt);
        std::size_t next = 0;
        for (std::size_t r = 0; r < gone[s].size(); ++r) {
            if (gone[s][r]) continue;
            while (next < taken[s].size() && taken[s][next]) ++next;
            if (next == taken[s].size())
                raiseInconsistency("Invalid batch update: invalid number of rows in section " + std::to_string(s));
            target[s][r] = IndexPath{static_cast<std::int64_t>(s), static_cast<std::int64_t>(next++)};
        }
        while (next < taken[s].size() && taken[s][next]) ++next;
        if (next != taken[s].size())
            raiseInconsistency("Invalid batch update: invalid number of rows in section " + std::to_string(s));
    }
    // Moved rows were skipped above because their source was marked gone; their destination is
    // filled in here.
    for (const auto& [from, to] : moves)
        target[static_cast<std::size_t>(from.section)][static_cast<std::size_t>(from.row)] = to;
    auto moved = [&](const IndexPath& p) {
        return target[static_cast<std::size_t>(p.section)][static_cast<std::size_t>(p.row)];
    };

    // A cell whose row was deleted has no target and goes back to the pool; every other cell is
    // keyed by its new path.
    std::map<IndexPath, std::shared_ptr<TableViewCell>> cells;
    for (auto& [indexPath, cell] : cells_) {
        if (auto to = moved(indexPath))
            cells[*to] = cell;
        else
            recycle(cell);
    }
    cells_ = std::move(cells);
    std::map<IndexPath, double> heights;
    // Measured heights for paths outside the old counts are dropped rather than looked up.
    for (const auto& [indexPath, height] : measuredHeights_)
        if (indexPath.section >= 0 && static_cast<std::size_t>(indexPath.section) < sections &&
            static_cast<std::size_t>(indexPath.row) < target[static_cast<std::size_t>(indexPath.section)].size())
            if (auto to = moved(indexPath)) heights[*to] = height;
    measuredHeights_ = std::move(heights);
    std::vector<IndexPath> selected;
    for (const auto& p : selected_)
        if (auto to = moved(p)) selected.push_back(*to);
    selected_ = std::move(selected);
    closeSwipeActions();
    // The new counts are stored before tileRows so that computeLayout uses them.
    rowCounts_ = std::move(newCounts);
    tileRows();
    restWithinContentEnd();
}

std::int64_t TableView::numberOfRowsInSection(std::int64_t section) const {
    // A section outside the table gives 0 rows instead of throwing.
    if (section < 0 || section >= numberOfSections()) return 0;
    return rowCounts_[static_cast<std::size_t>(section)];
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& indexPath) const {
    auto it = cells_.find(indexPath);
    return it == cells_.end() ? nullptr : it->second;
}

// cells_ is a map ordered by section and then row, so the cells come top to bottom. Only rows that
// currently have a cell are included.
std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    std::vector<std::shared_ptr<TableViewCell>> cells;
    for (const auto& [indexPath, cell] : cells_) cells.push_back(cell);
    return cells;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> rows;
    for (const auto& [indexPath, cell] : cells_) rows.push_back(indexPath);
    return rows;
}

// Finds the row by comparing object identity across the cells in the table. A cell that is not in
// the table gives nullopt.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    for (const auto& [indexPath, c] : cells_)
        if (c.get() == &cell) return indexPath;
    return std::nullopt;
}

std::shared_ptr<View> TableView::headerViewForSection(std::int64_t section) const {
    auto it = headers_.find(section);
    return it == headers_.end() ? nullptr : it->second;
}

std::shared_ptr<View> TableView::footerViewForSection(std::int64_t section) const {
    auto it = footers_.find(section);
    return it == footers_.end() ? nullptr : it->second;
}

// Checks against the last computed layout rather than rowCounts_. The two can differ between a
// count change and the next computeLayout.
bool TableView::hasRowLayout(const IndexPath& indexPath) const {
    return indexPath.section >= 0 && indexPath.section < static_cast<std::int64_t>(layout_.size()) &&
           indexPath.row >= 0 &&
           indexPath.row < static_cast<std::int64_t>(layout_[static_cast<std::size_t>(indexPath.section)].rows);
}

// Rows outside the layout give an empty Rect. The width is the table's full width, without the
// inset-grouped margins.
Rect TableView::rectForRowAtIndexPath(const IndexPath& indexPath) const {
    if (!hasRowLayout(indexPath)) return Rect();
    const auto& section = layout_[static_cast<std::size_t>(indexPath.section)];
    const auto row = static_cast<std::size_t>(indexPath.row);
    return Rect(0, section.rowY(row), bounds().size.width, section.rowHeight(row));
}

// Example: bounds 600 high with insets of 100 at the top and 50 at the bottom leave 450 shown. For
// a row from 1000 to 1044, Middle gives 1022 − 100 − 225 = 697. The result is clamped between −100
// and the content height − 600 + 50.
void TableView::scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position, bool animated) {
    const Rect row = rectForRowAtIndexPath(indexPath);
    const Rect b = bounds();
    // The row is placed in what the bars and the insets leave uncovered, and
    // the list goes as far as its insets let it (its last row above a bottom
    // toolbar).
    const double top = contentInset().top + barInsets().top;
    const double bottom = contentInset().bottom + barInsets().bottom;
    const double shown = std::max(0.0, b.size.height - top - bottom);
    double y = b.origin.y;
    switch (position) {
        case TableViewScrollPosition::Top:
            y = row.minY() - top;
            break;
        case TableViewScrollPosition::Middle:
            y = row.midY() - top - shown / 2;
            break;
        case TableViewScrollPosition::Bottom:
            y = row.maxY() - top - shown;
            break;
        case TableViewScrollPosition::None:
            // None scrolls only when the row is partly hidden, and then only as far as needed to
            // show its top or bottom edge.
            if (row.minY() < b.minY() + top)
                y = row.minY() - top;
            else if (row.maxY() > b.minY() + top + shown)
                y = row.maxY() - top - shown;
            break;
    }
    const double minY = -top;
    // maxY is never below minY, so content shorter than the view stays at the top.
    const double maxY = std::max(minY, contentSize().height - b.size.height + bottom);
    setContentOffset({b.origin.x, std::clamp(y, minY, maxY)}, animated);
}

// --- Layout ---

double TableView::rowHeightFor(const IndexPath& indexPath, TableViewCell* cell, TableViewDelegate* delegate) {
    // The delegate's height is used, or rowHeight_ without a delegate. An automatic height comes
    // from the cell's fitted size, which is cached; otherwise from an earlier measurement, then
    // the estimate, then 44. Example: automatic with no cell and an estimate of 0 gives 44.
    double height = delegate ? delegate->heightForRowAtIndexPath(*this, indexPath) : rowHeight_;
    if (height != kTableViewAutomaticDimension) return height;
    if (cell) {
        const double fitted = cell->sizeThatFits({bounds().size.width, 0}).height;
        if (fitted > 0) {
            measuredHeights_[indexPath] = fitted;
            return fitted;
        }
    }
    if (!measuredHeights_.empty())
        if (auto it = measuredHeights_.find(indexPath); it != measuredHeights_.end()) return it->second;
    const double estimate =
        delegate ? delegate->estimatedHeightForRowAtIndexPath(*this, indexPath) : estimatedRowHeight_;
    return estimate > 0 ? estimate : 44;
}

// A delegate's view wins. Otherwise a title from the data source becomes a styled
// TableViewHeaderFooterView without a reuse identifier. A missing title means no view, and then
// headerFooterHeight gives the section 0.
std::shared_ptr<View> TableView::makeHeaderFooter(std::int64_t section, bool header) {
    auto delegate = tableDelegate_.lock();
    std::shared_ptr<View> view;
    if (delegate)
        view = header ? delegate->viewForHeaderInSection(*this, section)
                      : delegate->viewForFooterInSection(*this, section);
    if (view) return view;
    auto dataSource = dataSource_.lock();
    if (!dataSource) return nullptr;
    auto title = header ? dataSource->titleForHeaderInSection(*this, section)
                        : dataSource->titleForFooterInSection(*this, section);
    if (!title) return nullptr;
    auto plain = std::make_shared<TableViewHeaderFooterView>(std::nullopt);
    plain->styleForTable(style_, !header);
    plain->textLabel()->setText(*title);
    return plain;
}

// A section with no made view gets 0 whatever the delegate says. A negative delegate height falls
// back to the standard height, and fittedHeight may then grow it to fit its title.
double TableView::headerFooterHeight(std::int64_t section, bool header, TableViewDelegate* delegate) {
    const auto& made = header ? madeHeaders_ : madeFooters_;
    if (made.count(section) == 0) return 0;
    const double standard = header ? sectionHeaderHeight_ : sectionFooterHeight_;
    double height = standard;
    if (delegate)
        height = header ? delegate->heightForHeaderInSection(*this, section)
                        : delegate->heightForFooterInSection(*this, section);
    if (height < 0) height = standard;
    return fittedHeight(made, section, height);
}

// Example of runs, starting at y 100 with heights 44, 44, 60, 44: {0,100,44}. Row 2 differs, so
// runY becomes 100 + 2×44 = 188 and {2,188,60} is added. Row 3 gives 188 + 60 = 248 and
// {3,248,44}. The section ends at 248 + 44 = 292.
void TableView::computeLayout() {
    auto delegate = tableDelegate_.lock();
    // Each section's runs go where the last layout's were.
    layout_.resize(rowCounts_.size());
    for (SectionLayout& l : layout_) {
        l.runs.clear();
        l.rows = 0;
        l.ascending = true;
    }
    const double width = bounds().size.width;
    double y = tableHeaderView_ ? tableHeaderView_->frame().size.height : 0;
    // The cells come in the rows' order: each is met once on the way down.
    auto shown = cells_.begin();
    for (std::size_t s = 0; s < rowCounts_.size(); ++s) {
        const auto section = static_cast<std::int64_t>(s);
        SectionLayout& l = layout_[s];
        l.headerY = y;
        l.headerHeight = headerFooterHeight(section, true, delegate.get());
        y += l.headerHeight;
        // A row lies at its run's top plus the heights of the run's rows
        // above it.
        double runY = y;
        for (std::int64_t row = 0; row < rowCounts_[s]; ++row) {
            IndexPath indexPath{section, row};
            while (shown != cells_.end() && shown->first < indexPath) ++shown;
            TableViewCell* cell = shown != cells_.end() && shown->first == indexPath ? shown->second.get() : nullptr;
            const double height = rowHeightFor(indexPath, cell, delegate.get());
            const auto r = static_cast<std::size_t>(row);
            if (l.runs.empty() || l.runs.back().height != height) {
                if (!l.runs.empty()) runY += static_cast<double>(r - l.runs.back().first) * l.runs.back().height;
                l.runs.push_back({r, runY, height});
            }
            // A negative height marks the section as not ascending, and tileRows then checks its
            // rows one by one instead of searching for them.
            if (height < 0) l.ascending = false;
        }
        l.rows = static_cast<std::size_t>(std::max<std::int64_t>(0, rowCounts_[s]));
        // The last run's remaining rows end the section before its footer.
        if (!l.runs.empty()) y = runY + static_cast<double>(l.rows - l.runs.back().first) * l.runs.back().height;
        l.footerY = y;
        l.footerHeight = headerFooterHeight(section, false, delegate.get());
        y += l.footerHeight;
    }
    // The footer frame, the header frame and the width are kept so layoutStands can tell whether
    // anything moved.
    laidOutFooter_.reset();
    if (tableFooterView_) {
        Rect f = tableFooterView_->frame();
        tableFooterView_->setFrame(Rect(0, y, width, f.size.height));
        laidOutFooter_ = tableFooterView_->frame();
        y += f.size.height;
    }
    laidOutHeader_.reset();
    if (tableHeaderView_) {
        Rect f = tableHeaderView_->frame();
        tableHeaderView_->setFrame(Rect(0, 0, width, f.size.height));
        // The header sits at the top at full width; its height was already counted at the start.
        laidOutHeader_ = tableHeaderView_->frame();
    }
    setContentSize({width, y});
    laidOutWidth_ = width;
    laidOutContentSize_ = contentSize();
}

// Checks whether the last layout still holds: same width and content size, same header and footer
// frames, the same counts and header and footer heights, and the same heights for rows that have
// cells. Rows without cells are not asked again.
bool TableView::layoutStands(TableViewDelegate* delegate) {
    if (laidOutWidth_ != bounds().size.width || contentSize() != laidOutContentSize_) return false;
    auto frameOf = [](const std::shared_ptr<View>& view) -> std::optional<Rect> {
        if (!view) return std::nullopt;
        return view->frame();
    };
    if (frameOf(tableHeaderView_) != laidOutHeader_ || frameOf(tableFooterView_) != laidOutFooter_) return false;
    if (layout_.size() != rowCounts_.size()) return false;
    for (std::size_t s = 0; s < layout_.size(); ++s) {
        const auto section = static_cast<std::int64_t>(s);
        const SectionLayout& l = layout_[s];
        if (static_cast<std::int64_t>(l.rows) != rowCounts_[s] ||
            headerFooterHeight(section, true, delegate) != l.headerHeight ||
            headerFooterHeight(section, false, delegate) != l.footerHeight)
            return false;
    }
    for (const auto& [indexPath, cell] : cells_)
        if (!hasRowLayout(indexPath) || rowHeightFor(indexPath, cell.get(), delegate) !=
                                            layout_[static_cast<std::size_t>(indexPath.section)]
                                                .rowHeight(static_cast<std::size_t>(indexPath.row)))
            return false;
    return true;
}

void TableView::tileRows(bool keepStanding) {
    // Calls made while tiling, for example from a cell the data source configures, return at once;
    // Done clears the flag even if an exception escapes.
    if (tiling_) return;
    tiling_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{tiling_};
    auto keep = weak_from_this().lock();
    auto dataSource = dataSource_.lock();
    auto delegate = tableDelegate_.lock();
    // keepStanding comes from layoutSubviews and from bounds changes that keep the size, such as
    // scrolling. Then the layout is rebuilt only when layoutStands finds a change.
    if (!keepStanding || !layoutStands(delegate.get())) computeLayout();
    const Rect visible = bounds();
    const double width = visible.size.width;
    auto inView = [&](double y, double height) {
        // Rows of zero or negative height are never shown. A row that only touches an edge of the
        // visible rect does not count as visible.
        return height > 0 && y < visible.maxY() && y + height > visible.minY();
    };
    auto rowRect = [&](const IndexPath& p) -> std::optional<Rect> {
        if (p.section < 0 || p.section >= static_cast<std::int64_t>(layout_.size())) return std::nullopt;
        const auto& l = layout_[static_cast<std::size_t>(p.section)];
        if (p.row < 0 || p.row >= static_cast<std::int64_t>(l.rows)) return std::nullopt;
        const auto r = static_cast<std::size_t>(p.row);
        return Rect(0, l.rowY(r), width, l.rowHeight(r));
    };
    // Cells of rows out of view go to the reuse pool (first before new rows
    // come, so that those can reuse them; again at the end, once the
    // measured heights of new cells have moved the rows below them).
    auto dropRowsOutOfView = [&] {
        // Cells still in view get their frame again, because a new layout may have moved them.
        for (auto it = cells_.begin(); it != cells_.end();) {
            auto rect = rowRect(it->first);
            if (rect && inView(rect->minY(), rect->size.height)) {
                it->second->setFrame(cellFrame(*rect));
                ++it;
                continue;
            }
            recycle(it->second);
            // Open swipe actions close when their row leaves the view.
            if (swipedRow_ == it->first) {
                closeSwipeActions();
            }
            it = cells_.erase(it);
        }
    };
    dropRowsOutOfView();
    // New rows top to bottom; a cell whose height differs from its estimate
    // moves the rows below it before they are looked at.
    if (dataSource) {
        for (std::size_t s = 0; s < layout_.size(); ++s) {
            const auto section = static_cast<std::int64_t>(s);
            // Rows above the view are passed over, and those below it end the
            // section; a row measured on the way moves only the rows below it.
            std::size_t r = 0;
            // Binary search for the first row whose bottom is below the top of the view, used only
            // when no height is negative. Example: 44-point rows from y 0 with the view's top at
            // 100: row 1 ends at 88, row 2 ends at 132, so r starts at 2.
            if (layout_[s].ascending) {
                const auto& l = layout_[s];
                for (std::size_t end = l.rows; r < end;) {
                    const std::size_t middle = r + (end - r) / 2;
                    if (l.rowY(middle) + l.rowHeight(middle) <= visible.minY())
                        r = middle + 1;
                    else
                        end = middle;
                }
            }
            for (; r < layout_[s].rows; ++r) {
                // In an ascending section, the first row starting at or below the visible bottom
                // ends the section.
                if (layout_[s].ascending && layout_[s].rowY(r) >= visible.maxY()) break;
                IndexPath indexPath{section, static_cast<std::int64_t>(r)};
                if (!inView(layout_[s].rowY(r), layout_[s].rowHeight(r)) || cells_.count(indexPath)) continue;
                // Collects the cells dequeueReusableCell places during this call; any the data
                // source did not return are taken out again.
                placedWhileTiling_.clear();
                auto cell = dataSource->cellForRowAtIndexPath(*this, indexPath);
                for (const auto& placed : placedWhileTiling_)
                    if (placed != cell) placed->removeFromSuperview();
                placedWhileTiling_.clear();
                // A null cell throws the inconsistency exception.
                if (!cell) raiseInconsistency("the data source returned no cell");
                cells_[indexPath] = cell;
                // A measured height different from the layout rebuilds it. This row and every
                // later row then read the new positions, since layout_[s] is read again each time.
                if (rowHeightFor(indexPath, cell.get(), delegate.get()) != layout_[s].rowHeight(r)) computeLayout();
                cell->setFrame(cellFrame(Rect(0, layout_[s].rowY(r), width, layout_[s].rowHeight(r))));
                // Editing state, decoration and selection are set, and willDisplayCell is called,
                // before the cell is added to the table.
                cell->setEditing(editing_, false);
                decorate(*cell, indexPath);
                cell->setSelected(std::find(selected_.begin(), selected_.end(), indexPath) != selected_.end());
                if (delegate) delegate->willDisplayCell(*this, *cell, indexPath);
                if (cell->superview() != this) addSubview(cell);
            }
        }
    }
    // Measured heights may have pushed rows below the view, so cells are checked again.
    dropRowsOutOfView();
    for (std::size_t s = 0; s < layout_.size(); ++s) {
        const auto section = static_cast<std::int64_t>(s);
        const SectionLayout& l = layout_[s];
        // A made header or footer is added only while its area meets the view, and willDisplay is
        // called each time it enters. Leaving the view takes it out of headers_ or footers_ but
        // keeps it in madeHeaders_ and madeFooters_.
        for (auto [views, isHeader] : {std::pair{&headers_, true}, std::pair{&footers_, false}}) {
            const double y = isHeader ? l.headerY : l.footerY;
            const double height = isHeader ? l.headerHeight : l.footerHeight;
            auto it = views->find(section);
            if (!inView(y, height)) {
                if (it != views->end()) {
                    it->second->removeFromSuperview();
                    views->erase(it);
                }
                continue;
            }
            if (it == views->end()) {
                const auto& made = isHeader ? madeHeaders_ : madeFooters_;
                auto found = made.find(section);
                if (found == made.end()) continue;
                it = views->emplace(section, found->second).first;
                if (delegate) {
                    if (isHeader)
                        delegate->willDisplayHeaderView(*this, *found->second, section);
                    else
                        delegate->willDisplayFooterView(*this, *found->second, section);
                }
                addSubview(found->second);
            }
            it->second->setFrame(Rect(0, y, width, height));
        }
    }
    if (backgroundView_) {
        // The background follows the visible bounds as they scroll, so it stays still on screen
        // behind the rows.
        backgroundView_->setFrame(visible);
        sendSubviewToBack(backgroundView_.get());
    }
}

void TableView::setBounds(const Rect& bounds) {
    const Rect old = this->bounds();
    ScrollView::setBounds(bounds);
    // Scrolling keeps the size and lets tileRows reuse a standing layout; a size change always
    // rebuilds it. Unchanged bounds do nothing.
    if (old != bounds) tileRows(old.size == bounds.size);
}

void TableView::setFrame(const Rect& frame) {
    const Rect old = bounds();
    ScrollView::setFrame(frame);
    // Only a change in the bounds' size tiles again; moving the frame alone does not.
    if (old.size != bounds().size) tileRows();
}

void TableView::didMoveToWindow() {
    ScrollView::didMoveToWindow();
    auto delegate = tableDelegate_.lock();
    if (!window() || !delegate) return;
    auto keep = weak_from_this().lock();
    // Works on a copy, since the delegate may change cells_ while it is called. Every current cell
    // is reported again when the table enters a window.
    const auto cells = cells_;
    for (const auto& [indexPath, cell] : cells)
        if (cell) delegate->willDisplayCell(*this, *cell, indexPath);
}

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // Keeps the layout if it still stands and tiles the rows for the current bounds.
    tileRows(true);
}

double TableView::fittedHeight(const std::map<std::int64_t, std::shared_ptr<View>>& made, std::int64_t section,
                               double height) const {
    // A titled header or footer grows to hold its text; one given no height stays hidden.
    auto it = made.find(section);
    // A height of zero or less keeps the view hidden and is never grown. Example: a titled header
    // given 28 that needs 62 gets 62; other kinds of view keep the height given.
    if (height <= 0 || it == made.end()) return height;
    auto titled = std::dynamic_pointer_cast<TableViewHeaderFooterView>(it->second);
    return titled ? std::max(height, titled->heightForWidth(bounds().size.width)) : height;
}

Rect TableView::cellFrame(const Rect& row) const {
    // Inset-grouped cells sit inside side margins. Example: a 375-wide row gives x 16 and width
    // 343; a width under 32 gives 0.
    if (style_ != TableViewStyle::InsetGrouped) return row;
    return Rect(row.origin.x + kInsetGroupedMargin, row.origin.y,
                std::max(0.0, row.size.width - 2 * kInsetGroupedMargin), row.size.height);
}

// Sets the cell's separator, editing marks, reorder control and callbacks. The callbacks hold weak
// pointers and look the row up when called, because the cell may have moved to another row or been
// reused.
void TableView::decorate(TableViewCell& cell, const IndexPath& indexPath) {
    TableViewCell::TableDecoration decoration;
    // Grouped sections end without a separator under their last row.
    decoration.showsSeparator =
        style_ == TableViewStyle::Plain || indexPath.row + 1 < numberOfRowsInSection(indexPath.section);
    decoration.separatorInset = separatorInset_;
    decoration.separatorColor = separatorColor_;
    if (editing_) {
        auto dataSource = dataSource_.lock();
        auto delegate = tableDelegate_.lock();
        if (allowsMultipleSelectionDuringEditing_)
            decoration.showsSelectionMark = mayEdit(indexPath);
        else if (mayEdit(indexPath))
            decoration.editingStyle = delegate ? delegate->editingStyleForRowAtIndexPath(*this, indexPath)
                                               : TableViewCellEditingStyle::Delete;
        decoration.showsReorderControl = dataSource && dataSource->canMoveRowAtIndexPath(*this, indexPath);
        // shared_from_this requires the table to be owned by a shared_ptr.
        std::weak_ptr<TableView> weak = std::static_pointer_cast<TableView>(shared_from_this());
        std::weak_ptr<View> weakCell = cell.weak_from_this();
        decoration.deleteControlTapped = [weak, weakCell] {
            auto self = weak.lock();
            auto tapped = std::dynamic_pointer_cast<TableViewCell>(weakCell.lock());
            if (!self || !tapped) return;
            auto row = self->indexPathForCell(*tapped);
            if (!row) return;
            // The delete control toggles the row's trailing actions: a second tap closes them.
            if (self->swipedRow_ == row)
                self->closeSwipeActions();
            else
                self->openSwipeActions(*row, self->trailingActions(*row));
        };
    }
    if (decoration.showsReorderControl)
        decoration.reorderDragged =
            [weak = std::weak_ptr<TableView>(std::static_pointer_cast<TableView>(shared_from_this())),
             weakCell = cell.weak_from_this()](double distance) {
                auto self = weak.lock();
                auto dragged = std::dynamic_pointer_cast<TableViewCell>(weakCell.lock());
                if (!self || !dragged) return;
                // A reorder drag ends as a move to the row found under the dragged row's middle;
                // userMoveRow still checks whether the move is allowed.
                if (auto from = self->indexPathForCell(*dragged))
                    self->userMoveRow(*from, self->rowAtDragEnd(*from, distance));
            };
    cell.setTableDecoration(std::move(decoration));
}

// Example: 44-point rows from y 0, dragging row 1 (middle 66) by 100 gives y 166. Rows 0 to 3
// start at or above it, so the target is row 3. Far above the section gives row 0; far below gives
// the last row.
IndexPath TableView::rowAtDragEnd(const IndexPath& from, double distance) const {
    // The row of the section under the dragged row's middle, the first or
    // last one past the section's ends.
    const double y = rectForRowAtIndexPath(from).midY() + distance;
    const std::int64_t rows = numberOfRowsInSection(from.section);
    IndexPath target{from.section, 0};
    for (std::int64_t row = 0; row < rows; ++row)
        if (rectForRowAtIndexPath({from.section, row}).minY() <= y) target.row = row;
    return target;
}

void TableView::openSwipeActions(const IndexPath& indexPath, std::shared_ptr<SwipeActionsConfiguration> configuration) {
    // Any open actions close first. Nothing opens for a row without a visible cell or for a null
    // configuration.
    closeSwipeActions();
    auto cell = cellForRowAtIndexPath(indexPath);
    if (!cell || !configuration) return;
    swipedRow_ = indexPath;
    swipeConfiguration_ = configuration;
    std::weak_ptr<TableView> weak = std::static_pointer_cast<TableView>(shared_from_this());
    cell->setSwipeActionsView(
        makeSwipeActionsView(*configuration, cell->bounds().size.height, [weak](const std::string& title) {
            if (auto self = weak.lock()) self->userTapSwipeAction(title);
        }));
}

// The open width is capped at the cell's width and is 0 when no visible row shows actions.
double TableView::openSwipeWidth() const {
    auto cell = swipedRow_ ? cellForRowAtIndexPath(*swipedRow_) : nullptr;
    return cell ? std::min(cell->bounds().size.width, cell->swipeActionsWidth()) : 0;
}

void TableView::closeSwipeActions() {
    // The swipe state is cleared even if the swiped row has no cell any more.
    if (swipedRow_)
        if (auto cell = cellForRowAtIndexPath(*swipedRow_)) cell->setSwipeActionsView(nullptr);
    swipedRow_.reset();
    swipeConfiguration_.reset();
}

// The Delete action asks the data source to commit a deletion. It then always reports completion,
// which closes the actions if this row and configuration are still open.
std::shared_ptr<SwipeActionsConfiguration> TableView::deleteConfiguration(const IndexPath& indexPath) {
    std::weak_ptr<TableView> weak = std::static_pointer_cast<TableView>(shared_from_this());
    auto deleteAction = ContextualAction::contextualActionWithStyle(
        ContextualAction::Style::Destructive, std::string("Delete"),
        [weak, indexPath](ContextualAction&, View&, ContextualAction::Completion completion) {
            if (auto self = weak.lock())
                if (auto dataSource = self->dataSource_.lock())
                    dataSource->commitEditingStyle(*self, TableViewCellEditingStyle::Delete, indexPath);
            completion(true);
        });
    return SwipeActionsConfiguration::configurationWithActions({deleteAction});
}

// Only rows with cells are found. Frames are the cells' frames, so in an inset-grouped table a
// point in the side margin hits no row.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point point) const {
    for (const auto& [indexPath, cell] : cells_)
        if (cell->frame().contains(point)) return indexPath;
    return std::nullopt;
}

void TableView::handleRowPan(GestureRecognizer& recognizer) {
    auto& pan = static_cast<PanGestureRecognizer&>(recognizer);
    auto keep = weak_from_this().lock();
    // The row under the finger slides with it, uncovering its actions; a
    // row that showed them at the start starts from there.
    auto followFinger = [&](double dx) {
        // Example: a row already open 150 wide and dragged 40 to the right shows 110. A closed row
        // dragged 20 to the left shows 20.
        const double base = swipedRow_ == pannedRow_ && rowWasSwiped_ ? openSwipeWidth() : 0;
        const double reveal = std::max(0.0, base - dx);
        // The first leftward movement opens the row's actions; a row without any stays closed.
        if (reveal > 0 && swipedRow_ != pannedRow_) {
            auto configuration = swipeActionsForRow(*pannedRow_);
            if (!configuration) return;
            openSwipeActions(*pannedRow_, configuration);
        }
        if (swipedRow_ != pannedRow_) return;
        if (auto cell = cellForRowAtIndexPath(*swipedRow_)) cell->setSwipeRevealWidth(reveal);
    };
    // At rest again: the actions show whole or not at all.
    auto stopFollowing = [&](const IndexPath& row) {
        if (swipedRow_ != row) return;
        if (auto cell = cellForRowAtIndexPath(row)) cell->setSwipeRevealWidth(std::nullopt);
    };
    switch (pan.state()) {
        case GestureRecognizerState::Began: {
            pannedRow_ = indexPathForRowAtPoint(pan.locationInView(this));
            // Remembers whether this row was open at the start, so a short drag does not close
            // actions the drag did not uncover.
            rowWasSwiped_ = pannedRow_ && swipedRow_ == pannedRow_;
            // Another row's actions close as this one moves.
            if (pannedRow_ && swipedRow_ && swipedRow_ != pannedRow_) closeSwipeActions();
            break;
        }
        case GestureRecognizerState::Changed: {
            if (pannedRow_) followFinger(pan.translationInView(this).x);
            break;
        }
        case GestureRecognizerState::Ended: {
            if (!pannedRow_) break;
            const IndexPath row = *pannedRow_;
            pannedRow_.reset();
            stopFollowing(row);
            const double dx = pan.translationInView(this).x;
            // Example with a width of 375: dx >= 30 closes the actions, dx <= −225 is a full
            // swipe, −225 < dx <= −30 opens them, and anything between −30 and 30 closes them only
            // if this drag opened them.
            if (dx >= kRevealDistance) {
                if (swipedRow_) closeSwipeActions();
            } else if (dx <= -kFullSwipeShare * bounds().size.width) {
                userFullSwipeRow(row);
            } else if (dx <= -kRevealDistance) {
                userSwipeRow(row);
            } else if (!rowWasSwiped_ && swipedRow_ == row) {
                // Not far enough: the actions the drag uncovered close.
                closeSwipeActions();
            }
            break;
        }
        case GestureRecognizerState::Cancelled:
        case GestureRecognizerState::Failed:
            if (pannedRow_) {
                stopFollowing(*pannedRow_);
                // A cancelled or failed drag closes only actions that the drag itself uncovered.
                if (!rowWasSwiped_ && swipedRow_ == pannedRow_) closeSwipeActions();
            }
            pannedRow_.reset();
            break;
        default:
            break;
    }
}

// --- Selection ---

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return std::nullopt;
    // selected_ keeps selection order, so the lowest path is searched for rather than taken from
    // the front.
    return *std::min_element(selected_.begin(), selected_.end());
}

bool TableView::multipleSelectionActive() const {
    // While editing, multiple selection follows the editing setting; otherwise it follows the
    // normal one.
    return editing_ ? allowsMultipleSelectionDuringEditing_ : allowsMultipleSelection_;
}

void TableView::setRowSelected(const IndexPath& indexPath, bool selected, bool animated) {
    // selected_ never holds a path twice. Only a visible cell is updated; tileRows sets the
    // selection of cells made later.
    auto it = std::find(selected_.begin(), selected_.end(), indexPath);
    if (selected && it == selected_.end()) selected_.push_back(indexPath);
    if (!selected && it != selected_.end()) selected_.erase(it);
    if (auto cell = cellForRowAtIndexPath(indexPath)) cell->setSelected(selected, animated);
}

void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& indexPath, bool animated,
                                     TableViewScrollPosition position) {
    // A nullopt path, or single selection, deselects every other row first.
    if (!indexPath || !multipleSelectionActive()) {
        auto old = selected_;
        for (const auto& p : old)
            if (p != indexPath) setRowSelected(p, false, animated);
    }
    if (!indexPath) return;
    // A path outside the counts is ignored, after the deselection above.
    if (indexPath->section < 0 || indexPath->section >= numberOfSections() || indexPath->row < 0 ||
        indexPath->row >= numberOfRowsInSection(indexPath->section))
        return;
    setRowSelected(*indexPath, true, animated);
    if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*indexPath, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& indexPath, bool animated) {
    setRowSelected(indexPath, false, animated);
}

// --- Editing ---

void TableView::setEditing(bool editing, bool animated) {
    // Setting the same value does nothing. Selection is cleared on leaving editing, or when the
    // switch changes whether multiple selection is active. Cells are then decorated again for the
    // new mode.
    if (editing == editing_) return;
    const bool multipleBefore = multipleSelectionActive();
    editing_ = editing;
    closeSwipeActions();
    if (multipleBefore != multipleSelectionActive() || !editing) {
        auto old = selected_;
        for (const auto& p : old) setRowSelected(p, false, animated);
    }
    for (auto& [indexPath, cell] : cells_) {
        cell->setEditing(editing, animated);
        decorate(*cell, indexPath);
    }
}

bool TableView::mayEdit(const IndexPath& indexPath) {
    auto dataSource = dataSource_.lock();
    return dataSource && dataSource->canEditRowAtIndexPath(*this, indexPath);
}

// --- What the user does ---

bool TableView::userTapRow(const IndexPath& tapped) {
    // Returns whether the tap was handled. While actions are open, a tap only closes them.
    // Otherwise it goes through the selection rules, the delegate's highlight and will-select
    // answers, and an optional segue.
    auto keep = weak_from_this().lock();
    auto cell = cellForRowAtIndexPath(tapped);
    if (!cell || !cell->isUserInteractionEnabled()) return false;
    if (swipedRow_) {
        // A tap while actions are revealed only closes them.
        closeSwipeActions();
        return true;
    }
    const bool mayTapSelect =
        editing_ ? (allowsSelectionDuringEditing_ || allowsMultipleSelectionDuringEditing_) : allowsSelection_;
    if (!mayTapSelect) return false;
    auto delegate = tableDelegate_.lock();
    if (delegate && !delegate->shouldHighlightRowAtIndexPath(*this, tapped)) return false;
    // The highlight only flashes on and off.
    cell->setHighlighted(true, false);
    cell->setHighlighted(false, false);
    const bool multiple = multipleSelectionActive();
    const bool alreadySelected = std::find(selected_.begin(), selected_.end(), tapped) != selected_.end();
    // With multiple selection, tapping a selected row deselects it instead of selecting it again.
    if (multiple && alreadySelected) {
        setRowSelected(tapped, false, false);
        if (delegate) delegate->didDeselectRowAtIndexPath(*this, tapped);
        return true;
    }
    // The delegate may redirect the selection to another row, or cancel it by returning nullopt.
    std::optional<IndexPath> target = delegate ? delegate->willSelectRowAtIndexPath(*this, tapped) : tapped;
    if (!target) return false;
    if (!multiple) {
        auto old = selected_;
        for (const auto& p : old) {
            if (p == *target) continue;
            setRowSelected(p, false, false);
            if (delegate) delegate->didDeselectRowAtIndexPath(*this, p);
        }
    }
    setRowSelected(*target, true, false);
    auto targetCell = cellForRowAtIndexPath(*target);
    // A segue runs only outside editing, from the nearest controller above the table, with the
    // target cell as its sender.
    if (targetCell && targetCell->selectionSegueIdentifier() && !editing_) {
        if (auto source = owningController(*this))
            source->triggerSegueWithIdentifier(*targetCell->selectionSegueIdentifier(), targetCell);
    }
    // The delegate is locked again here, after the segue.
    if (auto d = tableDelegate_.lock()) d->didSelectRowAtIndexPath(*this, *target);
    return true;
}

std::shared_ptr<SwipeActionsConfiguration> TableView::trailingActions(const IndexPath& indexPath) {
    if (!cellForRowAtIndexPath(indexPath)) return nullptr;
    auto delegate = tableDelegate_.lock();
    std::shared_ptr<SwipeActionsConfiguration> configuration;
    if (delegate) configuration = delegate->trailingSwipeActionsConfigurationForRowAtIndexPath(*this, indexPath);
    // A Delete that nobody carries out is not offered.
    auto dataSource = dataSource_.lock();
    // A default Delete is offered only when the data source commits edits, the row is editable,
    // and its editing style is Delete. A delegate configuration always wins, even an empty one,
    // which then yields nullptr.
    if (!configuration && dataSource && dataSource->commitsEditingStyle() && mayEdit(indexPath) &&
        (delegate ? delegate->editingStyleForRowAtIndexPath(*this, indexPath) : TableViewCellEditingStyle::Delete) ==
            TableViewCellEditingStyle::Delete) {
        configuration = deleteConfiguration(indexPath);
    }
    if (!configuration || configuration->actions().empty()) return nullptr;
    return configuration;
}

std::shared_ptr<SwipeActionsConfiguration> TableView::swipeActionsForRow(const IndexPath& indexPath) {
    // Rows offer no swipe while editing; the delete control calls trailingActions directly.
    return editing_ ? nullptr : trailingActions(indexPath);
}

std::shared_ptr<SwipeActionsConfiguration> TableView::userSwipeRow(const IndexPath& indexPath) {
    // Returns the configuration that opened, or nullptr when the row has no actions.
    auto keep = weak_from_this().lock();
    closeSwipeActions();
    auto configuration = swipeActionsForRow(indexPath);
    if (configuration) openSwipeActions(indexPath, configuration);
    return configuration;
}

// Runs the first action whose title matches. The completion closes the actions only if the same
// row and configuration are still open, so a late completion after another swipe does nothing. An
// action without a handler still counts as tapped.
bool TableView::userTapSwipeAction(const std::string& title) {
    if (!swipedRow_ || !swipeConfiguration_) return false;
    auto keep = weak_from_this().lock();
    auto configuration = swipeConfiguration_;
    for (const auto& action : configuration->actions()) {
        if (action->title() != title) continue;
        auto cell = cellForRowAtIndexPath(*swipedRow_);
        std::shared_ptr<View> source = cell ? std::static_pointer_cast<View>(cell) : shared_from_this();
        std::weak_ptr<TableView> weak = std::static_pointer_cast<TableView>(shared_from_this());
        const IndexPath row = *swipedRow_;
        if (action->handler())
            action->handler()(*action, *source, [weak, row, configuration](bool) {
                auto self = weak.lock();
                if (self && self->swipedRow_ == row && self->swipeConfiguration_ == configuration) {
                    self->closeSwipeActions();
                }
            });
        return true;
    }
    return false;
}

bool TableView::userFullSwipeRow(const IndexPath& indexPath) {
    // Opens the actions first, then performs the first action only if the configuration allows a
    // full swipe.
    auto configuration = userSwipeRow(indexPath);
    if (!configuration || !configuration->performsFirstActionWithFullSwipe()) return false;
    const auto& first = configuration->actions().front();
    return userTapSwipeAction(first->title().value_or(""));
}

// Works only while editing, on a visible row the data source lets move. In the same section the
// target row must already exist; in another section it may be one past the end. Example: with 3
// rows in section 1, a move from section 0 may target (1,3).
std::optional<IndexPath> TableView::userMoveRow(const IndexPath& from, const IndexPath& proposed) {
    if (!editing_ || !cellForRowAtIndexPath(from)) return std::nullopt;
    auto keep = weak_from_this().lock();
    auto dataSource = dataSource_.lock();
    if (!dataSource || !dataSource->canMoveRowAtIndexPath(*this, from)) return std::nullopt;
    if (proposed.section < 0 || proposed.section >= numberOfSections() || proposed.row < 0 ||
        proposed.row >= numberOfRowsInSection(proposed.section) + (proposed.section == from.section ? 0 : 1))
        return std::nullopt;
    IndexPath target = proposed;
    if (auto delegate = tableDelegate_.lock())
        target = delegate->targetIndexPathForMoveFromRowAtIndexPath(*this, from, proposed);
    if (target == from) return target;
    // The table shows the row at its new place before the data source hears
    // of it: counts follow the move, selected rows move with it.
    rowCounts_[static_cast<std::size_t>(from.section)] -= 1;
    rowCounts_[static_cast<std::size_t>(target.section)] += 1;
    // Example, moving (0,1) to (0,3): a selected (0,2) becomes (0,1), (0,4) stays (0,4), and (0,1)
    // becomes (0,3).
    auto moved = [&](IndexPath p) {
        if (p == from) return target;
        if (p.section == from.section && p.row > from.row) --p.row;
        if (p.section == target.section && p.row >= target.row) ++p.row;
        return p;
    };
    for (auto& p : selected_) p = moved(p);
    dataSource->moveRowAtIndexPath(*this, from, target);
    relayOutAfterUpdate();
    return target;
}

bool TableView::userDeleteRow(const IndexPath& indexPath) {
    // Works only while editing, on a visible, editable row whose style is Delete. The table
    // removes nothing itself; the row stays until the data source updates the table.
    if (!editing_ || !cellForRowAtIndexPath(indexPath) || !mayEdit(indexPath)) return false;
    auto keep = weak_from_this().lock();
    auto delegate = tableDelegate_.lock();
    if (delegate && delegate->editingStyleForRowAtIndexPath(*this, indexPath) != TableViewCellEditingStyle::Delete)
        return false;
    auto dataSource = dataSource_.lock();
    dataSource->commitEditingStyle(*this, TableViewCellEditingStyle::Delete, indexPath);
    return true;
}

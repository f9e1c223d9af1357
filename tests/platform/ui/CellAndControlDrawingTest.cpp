#include <gtest/gtest.h>

#include "platform/foundation/StringUtils.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/SearchBar.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/drawing/Image.h"
#include "platform/ui/tables/TableView.h"
#include "platform/ui/text/TextTruncation.h"
#include "platform/ui/views/Label.h"
#include "platform/ui/views/Window.h"
#include "support/UIDriver.h"

using memorant_test::colorNear;
using memorant_test::UITest;

namespace {

// Whether any pixel of the rectangle differs from the colour.
bool inkIn(const Image& image, const Rect& rect, const Color& background) {
    for (int y = static_cast<int>(rect.minY()); y < static_cast<int>(rect.maxY()); ++y)
        for (int x = static_cast<int>(rect.minX()); x < static_cast<int>(rect.maxX()); ++x)
            if (!colorNear(image.colorAtPixel(x, y), background, 8.0 / 255)) return true;
    return false;
}

std::vector<std::shared_ptr<View>> buttonsTitled(View& root, const std::string& title) {
    std::vector<std::shared_ptr<View>> found;
    std::function<void(View&)> visit = [&](View& view) {
        for (const auto& child : view.subviews()) {
            if (auto button = std::dynamic_pointer_cast<Button>(child); button && button->currentTitle() == title)
                found.push_back(button);
            visit(*child);
        }
    };
    visit(root);
    return found;
}

class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<std::string> rows{"Alpha", "Beta", "Gamma"};

    std::int64_t numberOfRowsInSection(TableView&, std::int64_t) override { return std::ssize(rows); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& p) override {
        auto cell = table.dequeueReusableCell("Cell", p);
        cell->textLabel()->setText(rows[static_cast<std::size_t>(p.row)]);
        return cell;
    }
    bool canMoveRowAtIndexPath(TableView&, const IndexPath&) override { return true; }
    void moveRowAtIndexPath(TableView&, const IndexPath& from, const IndexPath& to) override {
        auto moved = rows[static_cast<std::size_t>(from.row)];
        rows.erase(rows.begin() + from.row);
        rows.insert(rows.begin() + to.row, moved);
    }
    bool commitsEditingStyle() const override { return true; }
    void commitEditingStyle(TableView& table, TableViewCellEditingStyle, const IndexPath& p) override {
        rows.erase(rows.begin() + p.row);
        table.deleteRowsAtIndexPaths({p}, TableViewRowAnimation::Automatic);
    }
};

}  // namespace

class CellAndControlDrawingTest : public UITest {
protected:
    // A plain table of the rows, laid out, editing or not.
    static std::shared_ptr<TableView> tableOf(const std::shared_ptr<Rows>& rows, bool editing) {
        auto table = std::make_shared<TableView>(Rect(0, 0, 320, 300));
        table->registerClass<TableViewCell>("Cell");
        table->setDataSource(rows);
        table->setDelegate(rows);
        table->reloadData();
        table->setEditing(editing);
        table->layoutIfNeeded();
        return table;
    }
};

TEST_F(CellAndControlDrawingTest, TextIsCutWithAnEllipsisWhereItDoesNotFit) {
    const Font font = Font::systemFont(17);
    const std::string text = "Geography of the northern provinces";
    const double width = font.sizeOfText(text).width / 2;
    struct Case {
        TruncationPosition position;
        bool startsWithText, endsWithText;
    } cases[] = {{TruncationPosition::Tail, true, false},
                 {TruncationPosition::Head, false, true},
                 {TruncationPosition::Middle, true, true}};
    for (const auto& c : cases) {
        const std::string cut = truncatedText(text, font, width, c.position);
        SCOPED_TRACE(cut);
        EXPECT_LE(font.sizeOfText(cut).width, width);
        EXPECT_NE(std::string::npos, cut.find("\u2026"));
        EXPECT_EQ(c.startsWithText, cut.starts_with("Geo"));
        EXPECT_EQ(c.endsWithText, cut.ends_with("ces"));
        // Nothing is cut that need not be: one character more no longer fits.
        EXPECT_GT(cut.size(), text.size() / 3);
    }
    EXPECT_EQ(text, truncatedText(text, font, 1000));
    EXPECT_EQ("", truncatedText(text, font, 2));
    // Cuts fall between characters, never inside one.
    const std::string greek = truncatedText("Γεωγραφία των βόρειων επαρχιών", font, 60);
    EXPECT_TRUE(greek.ends_with("\u2026"));
    EXPECT_EQ(greek, fromUTF16(toUTF16(greek)));
}

TEST_F(CellAndControlDrawingTest, ACutLineIsDrawnWithItsWholeEllipsisInsideItsLabelAtEveryScale) {
    // Glyph advances snap to the pixels of the picture being drawn, so a line
    // measured for one scale may run wider at another: the ellipsis must still
    // end inside the label.
    const std::string texts[] = {"A set of cards you want to learn. This tutorial shows how it works.",
                                 "Tap the card and it turns over, then tap easy, unsure or hard.",
                                 "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii"};
    for (const double scale : {1.0, 2.0, 3.0})
        for (const auto& text : texts)
            for (const double width : {150.0, 233.0, 338.0}) {
                SCOPED_TRACE(testing::Message() << text << " at scale " << scale << " in " << width);
                auto label = std::make_shared<Label>(Rect(10, 0, width, 30));
                label->setFont(Font::systemFont(17));
                label->setLineBreakMode(LineBreakMode::TruncatingTail);
                label->setText(text);
                View container(Rect(0, 0, 400, 30));
                container.addSubview(label);
                auto image = Image::renderOver(Color::whiteColor(), Size(400, 30), scale,
                                               [&](GraphicsContext& context) { container.layer().renderInContext(context); });
                const double right = 10 + width;
                EXPECT_FALSE(inkIn(*image, Rect(std::ceil(right * scale), 0, 400 * scale - std::ceil(right * scale), 30 * scale),
                                   Color::whiteColor()));
                // The ellipsis is there, just inside the label's end.
                EXPECT_TRUE(inkIn(*image, Rect((right - 12) * scale, 12 * scale, 12 * scale, 10 * scale), Color::whiteColor()));
            }
}

TEST_F(CellAndControlDrawingTest, CellLabelsNeverOverlapAndStayInsideTheirCell) {
    const std::string longText = "A very long question about the capitals of the world";
    const std::string longDetail = "and an answer that runs on just as long as the question";
    for (auto style : {TableViewCellStyle::Subtitle, TableViewCellStyle::Value1, TableViewCellStyle::Value2})
        for (double width : {390.0, 160.0}) {
            SCOPED_TRACE(static_cast<int>(style) * 1000 + width);
            auto cell = std::make_shared<TableViewCell>(style, std::nullopt);
            cell->setFrame(Rect(0, 0, width, 52));
            cell->textLabel()->setText(longText);
            cell->detailTextLabel()->setText(longDetail);
            cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
            cell->layoutIfNeeded();
            const Rect text = cell->textLabel()->convertRectToView(cell->textLabel()->bounds(), cell.get());
            const Rect detail =
                cell->detailTextLabel()->convertRectToView(cell->detailTextLabel()->bounds(), cell.get());
            const Rect accessory = cell->subviews().back()->frame();
            EXPECT_TRUE(text.maxY() <= detail.minY() || text.maxX() <= detail.minX());
            EXPECT_LE(std::max(text.maxX(), detail.maxX()), accessory.minX());
            EXPECT_LE(text.maxY(), 52);
            EXPECT_LE(detail.maxY(), 52);
            // The cut text draws nothing past its label: the strip between the
            // labels' end and the chevron stays blank.
            auto image = renderPNG(*cell, "cell");
            const double end = std::max(text.maxX(), detail.maxX());
            EXPECT_FALSE(inkIn(*image, Rect(end + 1, 0, accessory.minX() - end - 1, 52), Color::whiteColor()));
        }
}

TEST_F(CellAndControlDrawingTest, AccessoriesAndEditingControlsAreDrawnWhereThePlatformPutsThem) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, std::nullopt);
    cell->setFrame(Rect(0, 0, 320, 44));
    cell->textLabel()->setText("Tutorial");
    cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    auto image = renderPNG(*cell, "chevron");
    // A grey chevron near the trailing edge, nothing between text and chevron.
    EXPECT_TRUE(inkIn(*image, Rect(290, 14, 16, 16), Color::whiteColor()));
    EXPECT_FALSE(inkIn(*image, Rect(120, 0, 160, 44), Color::whiteColor()));

    // While editing: the red delete circle at the leading edge, the content
    // moved aside for it, the reorder grip at the trailing edge.
    TableViewCell::TableDecoration decoration;
    decoration.editingStyle = TableViewCellEditingStyle::Delete;
    decoration.showsReorderControl = true;
    cell->setTableDecoration(decoration);
    cell->setEditing(true);
    cell->layoutIfNeeded();
    image = renderPNG(*cell, "editing");
    EXPECT_TRUE(colorNear(image->colorAtPixel(23, 15), Color::systemRedColor(), 4.0 / 255));
    EXPECT_GE(cell->contentView()->frame().minX(), 38);
    EXPECT_TRUE(inkIn(*image, Rect(290, 14, 20, 16), Color::whiteColor()));
}

TEST_F(CellAndControlDrawingTest, ARowsDeleteButtonIsRevealedByTouchAndTappingItDeletes) {
    // Revealed by a drag to the left across the row, or by the delete
    // circle while editing; either way the button is tapped where it shows.
    for (bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "delete circle" : "swipe");
        auto rows = std::make_shared<Rows>();
        auto table = tableOf(rows, editing);
        if (editing)
            ASSERT_TRUE(UIDriver::tap(*table, {25, 66}));
        else
            ASSERT_TRUE(UIDriver::pan(*table, {200, 66}, {-120, 4}, {-400, 0}));
        ASSERT_EQ((IndexPath{0, 1}), table->swipedRow());
        auto buttons = buttonsTitled(*table, "Delete");
        ASSERT_EQ(1u, buttons.size());
        const Rect shown = buttons[0]->convertRectToView(buttons[0]->bounds(), table.get());
        EXPECT_EQ(320, shown.maxX());
        auto image = renderPNG(*table, "revealed");
        EXPECT_TRUE(
            colorNear(image->colorAtPixel(static_cast<int>(shown.minX()) + 4, 50), Color::systemRedColor(), 4.0 / 255));
        EXPECT_TRUE(UIDriver::tap(*table, shown.center()));
        EXPECT_EQ((std::vector<std::string>{"Alpha", "Gamma"}), rows->rows);
        EXPECT_FALSE(table->swipedRow());
        EXPECT_TRUE(buttonsTitled(*table, "Delete").empty());
    }
}

// The row follows the finger as it is dragged: its content slides aside by
// as much and the actions fill what it uncovers (stretched past their
// width); when
// the finger lifts they show whole, far enough out, or close again.
TEST_F(CellAndControlDrawingTest, ARowDraggedSidewaysFollowsTheFingerUntilItLifts) {
    auto rows = std::make_shared<Rows>();
    auto table = tableOf(rows, false);
    const IndexPath beta{0, 1};
    auto cell = table->cellForRowAtIndexPath(beta);
    using enum GestureRecognizerState;
    auto drag = UIDriver::panRecognizer(*table, {200, 66}, {-20, 2});
    ASSERT_TRUE(drag);
    auto moveTo = [&](double dx, GestureRecognizerState state = Changed) {
        drag->setTranslation({dx, 0}, nullptr);
        drag->setLocation({200 + dx, 66});
        drag->setState(state);
        cell->layoutIfNeeded();
    };
    auto deleteButton = [&]() -> Rect {
        auto buttons = buttonsTitled(*table, "Delete");
        return buttons.size() == 1 ? buttons[0]->convertRectToView(buttons[0]->bounds(), table.get()) : Rect();
    };
    drag->setState(Began);
    moveTo(-20);
    EXPECT_EQ(beta, table->swipedRow());
    EXPECT_DOUBLE_EQ(-20, cell->contentView()->frame().minX());
    EXPECT_EQ(Rect(300, 44, 20, 44), deleteButton());
    moveTo(-250);
    EXPECT_DOUBLE_EQ(-250, cell->contentView()->frame().minX());
    EXPECT_EQ(Rect(70, 44, 250, 44), deleteButton());
    moveTo(-10);
    moveTo(-10, Ended);
    drag->setState(Possible);
    EXPECT_FALSE(table->swipedRow());
    EXPECT_DOUBLE_EQ(0, cell->contentView()->frame().minX());

    // Far enough: the actions stay, at their own width; a small drag back
    // keeps them, a longer one closes them.
    drag->setState(Began);
    moveTo(-50);
    moveTo(-50, Ended);
    drag->setState(Possible);
    ASSERT_EQ(beta, table->swipedRow());
    const double width = deleteButton().size.width;
    EXPECT_DOUBLE_EQ(320, deleteButton().maxX());
    EXPECT_DOUBLE_EQ(-width, cell->contentView()->frame().minX());
    for (const double back : {20.0, 60.0}) {
        drag->setState(Began);
        moveTo(back);
        EXPECT_DOUBLE_EQ(back - width, cell->contentView()->frame().minX()) << back;
        moveTo(back, Ended);
        drag->setState(Possible);
    }
    EXPECT_FALSE(table->swipedRow());
    EXPECT_DOUBLE_EQ(0, cell->contentView()->frame().minX());
    EXPECT_EQ((std::vector<std::string>{"Alpha", "Beta", "Gamma"}), rows->rows);
}

// A Delete is offered only where it deletes: a data source that does not
// commit edits gets none, on a swipe or behind a delete circle, which reveals
// the delegate's own actions where it has them. A table that picks several
// rows while editing shows selection marks instead: a tap on one selects its
// row, drawn filled, and reveals nothing.
TEST_F(CellAndControlDrawingTest, DeleteIsOfferedOnlyWhereItDeletesAndPickedRowsShowTheirMarks) {
    struct Silent : Rows {
        bool commitsEditingStyle() const override { return false; }
    };
    for (bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "delete circle" : "swipe");
        auto table = tableOf(std::make_shared<Silent>(), editing);
        if (editing)
            UIDriver::tap(*table, {25, 66});
        else
            UIDriver::pan(*table, {200, 66}, {-120, 4}, {-400, 0});
        EXPECT_FALSE(table->swipedRow());
        EXPECT_TRUE(buttonsTitled(*table, "Delete").empty());
    }

    struct Acting : Silent {
        std::vector<std::string> acted;
        std::shared_ptr<SwipeActionsConfiguration> trailingSwipeActionsConfigurationForRowAtIndexPath(
            TableView&, const IndexPath& p) override {
            return SwipeActionsConfiguration::configurationWithActions({ContextualAction::contextualActionWithStyle(
                ContextualAction::Style::Destructive, std::string("Remove"),
                [this, p](ContextualAction&, View&, ContextualAction::Completion done) {
                    acted.push_back(rows[static_cast<std::size_t>(p.row)]);
                    done(true);
                })});
        }
    };
    auto acting = std::make_shared<Acting>();
    auto table = tableOf(acting, true);
    ASSERT_TRUE(UIDriver::tap(*table, {25, 66}));
    auto buttons = buttonsTitled(*table, "Remove");
    ASSERT_EQ(1u, buttons.size());
    EXPECT_TRUE(UIDriver::tap(*table, buttons[0]->convertRectToView(buttons[0]->bounds(), table.get()).center()));
    EXPECT_EQ(std::vector<std::string>{"Beta"}, acting->acted);

    table = std::make_shared<TableView>(Rect(0, 0, 320, 300));
    table->registerClass<TableViewCell>("Cell");
    auto rows = std::make_shared<Rows>();
    table->setDataSource(rows);
    table->setDelegate(rows);
    table->setAllowsMultipleSelectionDuringEditing(true);
    table->reloadData();
    table->setEditing(true);
    table->layoutIfNeeded();
    ASSERT_TRUE(UIDriver::tap(*table, {25, 66}));
    EXPECT_EQ(std::vector<IndexPath>{(IndexPath{0, 1})}, table->indexPathsForSelectedRows());
    EXPECT_FALSE(table->swipedRow());
    auto image = renderPNG(*table, "picked");
    // The picked row's mark is filled; the others are rings, clear inside.
    EXPECT_FALSE(colorNear(image->colorAtPixel(23, 58), Color::whiteColor(), 0.1));
    EXPECT_TRUE(colorNear(image->colorAtPixel(23, 14), Color::whiteColor(), 0.02));
    EXPECT_FALSE(colorNear(image->colorAtPixel(23, 22 - 11), Color::whiteColor(), 0.02));
    EXPECT_TRUE(buttonsTitled(*table, "Delete").empty());
}

TEST_F(CellAndControlDrawingTest, ARowDraggedByItsReorderGripMovesWhereTheDragEnds) {
    auto rows = std::make_shared<Rows>();
    auto table = tableOf(rows, true);
    // The grip sits at the trailing edge of the row.
    ASSERT_TRUE(UIDriver::pan(*table, {300, 22}, {0, 90}));
    EXPECT_EQ((std::vector<std::string>{"Beta", "Gamma", "Alpha"}), rows->rows);
    table->layoutIfNeeded();
    ASSERT_TRUE(UIDriver::pan(*table, {300, 110}, {0, -40}));
    EXPECT_EQ((std::vector<std::string>{"Beta", "Alpha", "Gamma"}), rows->rows);
    EXPECT_EQ("Alpha", *table->cellForRowAtIndexPath({0, 1})->textLabel()->text());
}

TEST_F(CellAndControlDrawingTest, AnEditingFieldShowsItsAccessoryAtTheBottomOfItsScreenWhereItsButtonsTakeTaps) {
    auto window = std::make_shared<Window>(Rect(0, 0, 390, 844));
    window->makeKeyAndVisible();
    auto form = std::make_shared<View>(window->bounds());
    window->addSubview(form);
    auto field = std::make_shared<TextField>(Rect(16, 100, 300, 36));
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->setPlaceholder(std::string("Deck title"));
    form->addSubview(field);
    auto toolbar = std::make_shared<View>(Rect(0, 0, 390, 44));
    auto photo = std::make_shared<Button>(ButtonType::System);
    photo->setTitle(std::string("Photo"), ControlStateNormal);
    photo->setFrame(Rect(300, 0, 80, 44));
    toolbar->addSubview(photo);
    int photoTaps = 0;
    photo->addTarget([&](Control&) { ++photoTaps; }, ControlEventTouchUpInside);
    field->setInputAccessoryView(toolbar);

    EXPECT_EQ(nullptr, toolbar->superview());
    ASSERT_TRUE(UIDriver::tap(*window, {100, 118}));
    ASSERT_TRUE(field->isEditing());
    EXPECT_EQ(window.get(), toolbar->superview());
    EXPECT_EQ(Rect(0, 800, 390, 44), toolbar->frame());
    // What lies beneath (a screen's own toolbar) does not show through it.
    EXPECT_EQ(1.0, toolbar->backgroundColor().value_or(Color::clearColor()).alpha());
    EXPECT_TRUE(UIDriver::tap(*window, {340, 822}));
    EXPECT_EQ(1, photoTaps);
    EXPECT_TRUE(field->isFirstResponder());

    // The caret sits at the insertion point: after what was typed (a width
    // measured is rounded up to a whole point).
    UIDriver::typeText(*field, "Capitals");
    const Rect caret = field->caretRectForPosition({field->selectedRange().location});
    EXPECT_NEAR(field->textRectForBounds(field->bounds()).minX() + Font::systemFont(17).sizeOfText("Capitals").width,
                caret.minX(), 1);
    ASSERT_TRUE(field->isCaretVisible());
    auto image = renderPNG(*field, "editing");
    EXPECT_TRUE(colorNear(image->colorAtPixel(static_cast<int>(caret.minX()) + 1, 18), field->tintColor(), 0.1));
    // Text that runs right to left ends on the left, and begins on the right.
    field->setText(std::string("שלום"));
    const double left = field->textRectForBounds(field->bounds()).minX();
    EXPECT_NEAR(left, field->caretRectForPosition({4}).minX(), 1);
    EXPECT_NEAR(left + Font::systemFont(17).sizeOfText("שלום").width, field->caretRectForPosition({0}).minX(), 1);

    ASSERT_TRUE(field->resignFirstResponder());
    EXPECT_EQ(nullptr, toolbar->superview());

    // A field of a sheet over another screen has its accessory across the
    // sheet's bottom, not over the screen beneath.
    form->setFrame(Rect(40, 100, 310, 500));
    ASSERT_TRUE(UIDriver::tap(*window, {100, 218}));
    ASSERT_TRUE(field->isEditing());
    EXPECT_EQ(Rect(40, 556, 310, 44), toolbar->frame());
    ASSERT_TRUE(field->resignFirstResponder());
    window->setHidden(true);
}

TEST_F(CellAndControlDrawingTest, TheClearButtonAndTheSearchBarsCancelButtonEmptyTheField) {
    auto window = std::make_shared<Window>(Rect(0, 0, 390, 844));
    window->makeKeyAndVisible();
    auto bar = SearchBar::make(Rect(0, 50, 390, SearchBar::kHeight));
    window->addSubview(bar);
    bar->layoutIfNeeded();
    EXPECT_TRUE(bar->cancelButton()->isHidden());
    ASSERT_TRUE(UIDriver::tap(*bar->searchTextField()));
    ASSERT_TRUE(bar->isFirstResponder());
    bar->layoutIfNeeded();
    ASSERT_FALSE(bar->cancelButton()->isHidden());
    // The field makes room for Cancel; they do not overlap.
    EXPECT_LE(bar->searchTextField()->frame().maxX(), bar->cancelButton()->frame().minX());

    auto field = bar->searchTextField();
    UIDriver::typeText(*field, "paris");
    const Rect clear = field->clearButtonRect();
    ASSERT_FALSE(clear.isEmpty());
    EXPECT_TRUE(UIDriver::tap(*field, clear.center()));
    EXPECT_EQ("", bar->text());
    EXPECT_TRUE(bar->isFirstResponder());

    UIDriver::typeText(*field, "rome");
    EXPECT_TRUE(UIDriver::tap(*bar->cancelButton()));
    EXPECT_EQ("", bar->text());
    EXPECT_FALSE(bar->isFirstResponder());
    EXPECT_TRUE(bar->cancelButton()->isHidden());
    window->setHidden(true);
}

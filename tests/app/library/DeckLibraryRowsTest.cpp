/*
 * Drives the deck library screen with delivered document items and checks how each table row is
 * configured: title, subtitle, text colour, progress bar, cloud status, indicators, cover image,
 * and the two DEBUG lines logged per row. Each case stores details in the loaders under the file
 * name and delivers the item with a reload animation. It then settles before reading the cell, so
 * the row shows the details read in the background rather than the placeholder. The log backlog
 * and the loader reads are cleared per case, so the assertions only see that case's output.
 */
#include <gtest/gtest.h>

#include "DeckLibraryTestSupport.h"
#include "app/views/ColorAdditions.h"
#include "platform/ui/controls/ProgressView.h"

using namespace memorant_test;

namespace {

class DeckLibraryRowsTest : public DeckLibraryTest {
protected:
    // The two DEBUG lines logged about the last configured row of `title`.
    std::pair<std::string, std::string> debugLines(const std::string& titleText) {
        // The backlog lists the newest line first, so backlog[i + 1] was logged just before
        // backlog[i]. The returned pair is the title line followed by the line logged right after
        // it.
        const auto backlog = TWLogger::sharedInstance().messageBacklog();  // newest first
        // The bound i + 1 < size means the loop body never runs on an empty or one-line backlog,
        // where no pair exists.
        for (std::size_t i = 0; i + 1 < backlog.size(); ++i)
            if (stringContains(backlog[i + 1], "] " + titleText + "\t\t\t\t |"))
                return {messageOf(backlog[i + 1]), messageOf(backlog[i])};
        // Returned when no line carries the title, so a row that was never logged shows up as a
        // readable mismatch in the pair comparison.
        return {"not logged", ""};
    }
    // Cuts a log line down to its message: the text after the first "| ", up to the "
    // |DeckLibraryTableViewController" marker that follows it.
    static std::string messageOf(const std::string& line) {
        const auto start = line.find("| ") + 2;
        return line.substr(start, line.find(" |DeckLibraryTableViewController") - start);
    }
};

// One row scenario: the item and its details, three flags applied around delivery, then every
// value the row and the log are expected to show.
struct RowCase {
    const char* name;
    std::shared_ptr<DocumentItem> item;
    std::shared_ptr<DocumentItemDetails> details;
    // pendingClose marks the document as closing after delivery, pendingOpen sets the pending-open
    // URL, and editing puts the library into edit mode before delivery.
    bool pendingClose, pendingOpen, editing;
    // What the row shows.
    std::string title, subtitle;
    // True when both labels are expected in the secondary label colour; only the legacy deck while
    // editing sets it.
    bool grey;
    std::optional<float> progress;  // none: the bar is hidden
    // The expected iCloud status text; only the cloud deck that is not downloaded has one.
    std::optional<std::string> status;
    bool editCover;
    // The two DEBUG lines for the row, in the order debugLines returns them; their bracket marks
    // differ between local, cloud, pending-open and trash rows.
    std::string line1, line2;
    // The first read the loaders record for the row: "coordinated" in most cases, "metadata" for
    // the cloud deck that is not downloaded.
    std::string read;
};

// Wraps localItem and flags the item as a legacy studydeck document, whose title comes from the
// alternative display name in its details.
std::shared_ptr<DocumentItem> legacy(const std::string& fileName) {
    auto item = localItem(fileName);
    item->setLegacyStudydeckDocument(true);
    return item;
}

TEST_F(DeckLibraryRowsTest, EachRowShowsItsItemAndDetails) {
    const Color orange = *twColorFromHexString(std::string("ea6d28"));
    RowCase cases[] = {
        {"count and progress", localItem("Alpha.flashcards"), makeDetails(12, 40, orange), false, false, false, "Alpha",
         "Today, 09:00, 12 card(s)", false, 0.4f, std::nullopt, false, "  [ ☎ ] Alpha\t\t\t\t",
         "  [   ] Today, 09:00, 12 card(s)\t\t", "coordinated Alpha.flashcards"},
        {"count without progress", localItem("Beta.flashcards"), makeDetails(12, std::nullopt), false, false, false,
         "Beta", "Today, 09:00", false, std::nullopt, std::nullopt, false, "  [ ☎ ] Beta\t\t\t\t",
         "  [   ] Today, 09:00\t\t", "coordinated Beta.flashcards"},
        {"saving", localItem("Gamma.flashcards"), makeDetails(12, 40), true, false, false, "Gamma", "Saving…", false,
         0.4f, std::nullopt, false, "  [ ☎ ] Gamma\t\t\t\t", "  [   ] Saving…\t\t", "coordinated Gamma.flashcards"},
        {"in the trash", cloudItemNamed("Delta.flashcards", true, true, false, std::nullopt), nullptr, false, false,
         false, "Delta", "Today, 09:00", false, std::nullopt, std::nullopt, false, "  [ ☁ ] Delta\t\t\t\t",
         "  [☑☑☒] Today, 09:00\t\t", "coordinated Delta.flashcards"},
        {"legacy while editing", legacy("Old.studydeck"), makeDetails(3, 100, std::nullopt, "Old Spanish"), false,
         false, true, "Old Spanish", "Today, 09:00, 3 card(s)", true, 1.0f, std::nullopt, false,
         "  [ ☎ ] Old Spanish\t\t\t\t", "  [   ] Today, 09:00, 3 card(s)\t\t", "coordinated Old.studydeck"},
        {"current format while editing", localItem("Epsilon.flashcards"), makeDetails(1, 0), false, false, true,
         "Epsilon", "Today, 09:00, 1 card(s)", false, 0.0f, std::nullopt, true, "  [ ☎ ] Epsilon\t\t\t\t",
         "  [   ] Today, 09:00, 1 card(s)\t\t", "coordinated Epsilon.flashcards"},
        {"cloud, not downloaded", cloudItemNamed("Zeta.flashcards", false, false, true, "↓"), makeDetails(5, 20), false,
         false, false, "Zeta", "Today, 09:00, 5 card(s)", false, 0.2f, "↓", false, "  [ ☁↓] Zeta\t\t\t\t",
         "  [☒☒☑] Today, 09:00, 5 card(s)\t\t", "metadata Zeta.flashcards"},
        {"pending open", localItem("Eta.flashcards"), makeDetails(2, 50), false, true, false, "Eta",
         "Today, 09:00, 2 card(s)", false, 0.5f, std::nullopt, false, "  [☼☎ ] Eta\t\t\t\t",
         "  [   ] Today, 09:00, 2 card(s)\t\t", "coordinated Eta.flashcards"},
    };
    // The deck in the trash lives in the container's trash folder.
    cases[3].item =
        std::make_shared<DocumentItem>(URL::fileURLWithPath("/container/.Trash/Delta.flashcards"), std::nullopt);
    // The trash case replaces the item built in the table with one under the container's .Trash
    // folder and has no details. Its subtitle therefore comes only from the item, and its title
    // gains the "(in Trash)" suffix, which the log line must carry too.
    cases[3].item->setSubtitle("Today, 09:00");
    cases[3].item->setStorageLocation(DocumentItem::StorageLocation::iCloud(true, true, false, std::nullopt));
    cases[3].title = "Delta (in Trash)";
    cases[3].line1 = "  [ ☁ ] Delta (in Trash)\t\t\t\t";

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the reads and the log backlog for each case keeps reads().front() and
        // debugLines limited to this case.
        loaders.clearReads();
        TWLogger::sharedInstance().setMessageBacklog({});
        if (c.details) loaders.set(c.item->url().lastPathComponent(), c.details);
        // Editing is set before delivery, so the row is configured in the case's mode.
        library->setEditing(c.editing, false);
        documents->deliver({c.item}, {DocumentItemAnimation::reload()});
        settle();
        // Marked after settling, so the row shows "Saving…" in place of its dated subtitle while
        // keeping its progress bar.
        if (c.pendingClose) library->willCloseDocument(c.item->url());
        if (c.pendingOpen) {
            library->setDocumentURLpendingOpen(c.item->url());
            // Reloading the details reconfigures the row, so it picks up the pending-open URL,
            // shows the indicator and logs the ☼ mark.
            library->reloadDetails(URLSet{c.item->url()}, false);
        }
        auto row = cell(0);
        ASSERT_NE(nullptr, row);
        EXPECT_EQ(c.title, title(0));
        EXPECT_EQ(c.subtitle, subtitle(0));
        // Title and subtitle share one colour: the secondary label colour for grey rows, the label
        // colour otherwise.
        const Color text = c.grey ? Color::secondaryLabelColor() : Color::labelColor();
        EXPECT_EQ(std::optional<Color>(text), row->titleLabel()->textColor());
        EXPECT_EQ(std::optional<Color>(text), row->subtitleLabel()->textColor());
        auto progress = row->deckProgressView();
        // The bar is hidden exactly when no progress is expected; e.g. the count-without-progress
        // case has no percentage, so its bar is hidden.
        EXPECT_EQ(!c.progress.has_value(), progress->isHidden());
        if (c.progress) {
            EXPECT_FLOAT_EQ(*c.progress, progress->progress());
        }
        EXPECT_EQ(c.status, row->iCloudStatusText());
        EXPECT_EQ(c.editCover, row->wantsEditCoverIndictator());
        EXPECT_EQ(c.pendingOpen, row->wantsPendingOpenIndicator());
        EXPECT_EQ(c.pendingOpen, row->pendingOpenIndicatorView() != nullptr);
        EXPECT_EQ(std::make_pair(c.line1, c.line2), debugLines(c.title));
        ASSERT_FALSE(loaders.reads().empty());
        EXPECT_EQ(c.read, loaders.reads().front());
        if (c.details) {
            // With details, the row's cover and the item's thumbnail are both the details' cover
            // image.
            EXPECT_EQ(c.details->coverImage(), row->coverImage());
            EXPECT_EQ(c.details->coverImage(), c.item->thumbnail());
        }
        // Clean up what the case marked.
        if (c.pendingClose) library->didCloseDocument(c.item->url());
        library->setDocumentURLpendingOpen(std::nullopt);
    }
    library->setEditing(false, false);
}

// Alpha's details carry orange: its cover gets that background and is centred, and its bar takes
// that tint over a fixed track colour. Beta has no colour: its cover fills its view and its bar
// takes the view's blue tint.
TEST_F(DeckLibraryRowsTest, TheCoverAndTheBarTakeTheDetailsColours) {
    const Color orange = *twColorFromHexString(std::string("ea6d28"));
    library->view()->setTintColor(Color::blueColor());
    loaders.set("Alpha.flashcards", makeDetails(12, 40, orange));
    loaders.set("Beta.flashcards", makeDetails(12, 40));
    documents->deliver({localItem("Alpha.flashcards"), localItem("Beta.flashcards")},
                       {DocumentItemAnimation::reload()});
    settle();
    auto alpha = cell(0), beta = cell(1);
    EXPECT_EQ(std::optional<Color>(orange), alpha->coverImageView()->backgroundColor());
    EXPECT_EQ(ContentMode::Center, alpha->coverImageView()->contentMode());
    EXPECT_EQ(ContentMode::ScaleAspectFill, beta->coverImageView()->contentMode());
    EXPECT_EQ(std::optional<Color>(orange), alpha->deckProgressView()->progressTintColor());
    EXPECT_EQ(std::optional<Color>(Color::blueColor()), beta->deckProgressView()->progressTintColor());
    EXPECT_EQ(twColorFromHexString(std::string("e2e2e2")), alpha->deckProgressView()->ownTintColor());
}

TEST_F(DeckLibraryRowsTest, DetailsArrivingReloadTheirRow) {
    auto alpha = localItem("Alpha.flashcards");
    auto details = makeDetails(7, 70);
    loaders.set("Alpha.flashcards", details);
    documents->deliver({alpha}, {DocumentItemAnimation::reload()});
    // The placeholder until the read is done and has come back.
    EXPECT_EQ("Today, 09:00", subtitle(0));
    EXPECT_EQ(library->documentDetailsCache()->placeholderDetails()->coverImage(), cell(0)->coverImage());
    EXPECT_TRUE(cell(0)->deckProgressView()->isHidden());

    settle();
    EXPECT_EQ("Today, 09:00, 7 card(s)", subtitle(0));
    EXPECT_FALSE(cell(0)->deckProgressView()->isHidden());
    EXPECT_EQ(details->coverImage(), cell(0)->coverImage());
    EXPECT_EQ(details->coverImage(), alpha->thumbnail());
    // The didLoadDetails DEBUG message spells out all four details values, with nil for those not
    // set.
    EXPECT_TRUE(logged("DEBUG", "didLoadDetails",
                       "Did load details for: Alpha.flashcards. Details: DocumentItemDetails(numberOfStudyCards: 7, "
                       "deckProgressInPercent: 70, coverImageBackgroundColor: nil, "
                       "alternativeLegacyDocumentDisplayName: nil)"));

    // Refreshing rows of URLs that have none does nothing.
    table().clearRecordedRowAnimations();
    // Neither call finds a row for an unknown URL, so no row animation is recorded.
    library->reloadDetails(URLSet{URL::fileURLWithPath("/decks/Nothing.flashcards")}, true);
    library->refreshThumbnail(URL::fileURLWithPath("/decks/Nothing.flashcards"));
    EXPECT_TRUE(table().recordedRowAnimations().empty());
}

}  // namespace

// A list that names a file twice (a listing taken while the file moved)
// shows it once, as it came first, and every other file in its place.
TEST_F(DeckLibraryRowsTest, AFileListedTwiceShowsOnceWhereItCameFirst) {
    auto alpha = localItem("Alpha.flashcards"), beta = localItem("Beta.flashcards");
    auto alphaAgain = localItem("Alpha.flashcards"), betaAgain = localItem("Beta.flashcards");
    alphaAgain->setSubtitle("Yesterday");
    betaAgain->setSubtitle("Yesterday");
    // The nullptr entry is dropped and the later copies of Alpha and Beta are ignored, so the rows
    // keep the first copies' "Today, 09:00" subtitle rather than "Yesterday".
    documents->deliver({alpha, beta, alphaAgain, nullptr, localItem("Gamma.flashcards"), betaAgain, alpha},
                       {DocumentItemAnimation::reload()});
    settle();
    ASSERT_EQ(3, table().numberOfRowsInSection(0));
    EXPECT_EQ("Alpha", title(0));
    EXPECT_EQ("Beta", title(1));
    EXPECT_EQ("Gamma", title(2));
    EXPECT_EQ("Today, 09:00", subtitle(0));
    EXPECT_EQ("Today, 09:00", subtitle(1));
}

/*
 * Checks the library's deck-details helper: the shared placeholder cover, the table that turns a
 * cover style's start colour into a background colour, and how a deck's details (card count,
 * progress, cover image, legacy display name) come from a ".flashcards" file, a legacy
 * ".studydeck" package, a file not on the device, or an open document. The fixture writes real
 * decks into a temporary folder through the zip-backed persistence and can attach a thumbnail to
 * the written file. Each test then reads details back through the shared helper and compares sizes
 * and pixel colours. Download behaviour is steered through PromisedItems; tests that hold
 * downloads finish one by hand and then switch at-once downloads back on.
 */
#include "app/library/DocumentItemDetailsHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/views/ColorAdditions.h"
#include "documents/FCZipBackedBinaryDocumentPersistence.h"
#include "documents/FIFlashcardsDocument.h"
#include "model/FCCard.h"
#include "model/FCCoverStyle.h"
#include "model/FCDeck.h"
#include "model/TWLogger.h"
#include "platform/cloud/PromisedItems.h"
#include "platform/document/Document.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringUtils.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/drawing/GraphicsContext.h"
#include "platform/ui/drawing/Image.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// Lets expectations compare colours with literal strings such as "#eeeeee"; the tests expect a
// missing colour to give a missing string, which the nullopt cases and EXPECT_FALSE checks rely
// on.
std::optional<std::string> hex(const std::optional<Color>& color) {
    return twRGBColorToHexString(color);
}

// The end colour is always white "#ffffff" and the icon defaults to "Globe"; passing nullopt for
// the icon gives a style for which the helper answers with the placeholder.
std::shared_ptr<FCCoverStyle> style(std::optional<std::string> start, std::optional<std::string> icon = "Globe") {
    auto s = std::make_shared<FCCoverStyle>();
    s->setStartHexColor(std::move(start));
    s->setEndHexColor(std::string("#ffffff"));
    s->setIconName(std::move(icon));
    return s;
}

// The longer side of an image, in points.
double longerSide(const Image& image) {
    // Used where only one side of the cover is fixed, because the icon is fitted into a square of
    // the height.
    return std::max(image.size().width, image.size().height);
}

// A 1024 x 1024 thumbnail: red above, blue below.
Data thumbnailPNG() {
    // Rendered at scale 1, so the image is 1024 by 1024 pixels as well as points; the two halves
    // let later checks tell a stretched thumbnail (red near the top, blue near the bottom) from
    // any other cover.
    auto image = Image::render(Size{1024, 1024}, 1, [](GraphicsContext& c) {
        c.setFillColor(Color::redColor());
        c.fillRect(Rect(0, 0, 1024, 512));
        c.setFillColor(Color::blueColor());
        c.fillRect(Rect(0, 512, 1024, 512));
    });
    return *image->pngData();
}

class DocumentItemDetailsHelperTest : public ::testing::Test {
protected:
    // The helper is one shared instance for the whole process, so anything it keeps, such as
    // rendered icon covers, carries over between tests; the at-once test picks an icon no other
    // test renders for that reason.
    DocumentItemDetailsHelper& helper = DocumentItemDetailsHelper::shared();

    // A ".flashcards" deck of that many study cards and cover style, with or
    // without the thumbnail a save stores.
    URL writeDeck(const std::string& name, int cards, std::shared_ptr<FCCoverStyle> coverStyle, bool thumbnail) {
        auto deck = std::make_shared<FCDeck>();
        FCCardArray list;
        // Every card is the same study card; only the count matters, since numberOfStudyCards is
        // checked against it.
        for (int i = 0; i < cards; ++i) list.push_back(FCStudyCard::studyCardWithTop("Q", "A", 0));
        deck->setCards(std::move(list));
        deck->setCoverStyle(std::move(coverStyle));
        deck->finishInitialization();
        const URL url = URL::fileURLWithPath(dir.file(name + ".flashcards"));
        FCZipBackedBinaryDocumentPersistence persistence;
        Error error;
        // A failed write is reported but the URL is still returned, so the test goes on and fails
        // later when it reads the deck.
        EXPECT_TRUE(persistence.writeDeck(deck, nullptr, url, std::nullopt, std::nullopt, nullptr, &error))
            << error.description();
        persistence.closeAndRemoveCachedFile();
        // The thumbnail is attached to the file at url after the deck is written; without it the
        // helper falls back to the cover style.
        if (thumbnail) Document::setThumbnailDataForFileAtURL(thumbnailPNG(), url);
        return url;
    }

    URL copyLegacyDeck() {
        // Copies the fixture package into the test's own folder, so a test may evict it or
        // overwrite its cover.json and leave the fixture as it is.
        const fs::path target = fs::path(dir.str()) / "Biology.studydeck";
        fs::copy(fs::path(MEMORANT_TEST_FIXTURES) / "studydeck/Biology.studydeck", target, fs::copy_options::recursive);
        // Passed true, as for the other .studydeck URLs here, because the package is a folder.
        return URL::fileURLWithPath(target.string(), true);
    }

    // Each test gets its own temporary folder; every written deck and the legacy copy live in it.
    memorant_test::TempDir dir;
};

TEST_F(DocumentItemDetailsHelperTest, ThePlaceholderIs64By45PointsOfEeeeeeAtTheScreensScale) {
    const auto& placeholder = helper.placeholderImage();
    ASSERT_TRUE(placeholder);
    EXPECT_EQ((Size{64, 45}), placeholder->size());
    EXPECT_EQ(Screen::main().scale(), placeholder->scale());
    // The pixel width is the point width times the screen scale, e.g. 128 pixels at scale 2, so
    // the placeholder is drawn for the screen and not at scale 1.
    EXPECT_EQ(64 * Screen::main().scale(), placeholder->pixelWidth());
    EXPECT_EQ("#eeeeee", hex(placeholder->colorAtPixel(10, 10)));
    // The last pixel is checked too, so the colour fills the whole image and not just a corner.
    EXPECT_EQ("#eeeeee", hex(placeholder->colorAtPixel(placeholder->pixelWidth() - 1, placeholder->pixelHeight() - 1)));
    EXPECT_EQ((Size{64, 45}), helper.coverImageSize());

    auto details = helper.placeholderDetails();
    // The placeholder details hold the very same image object as placeholderImage, so later tests
    // can spot the placeholder by pointer equality.
    EXPECT_EQ(placeholder, details->coverImage());
    EXPECT_FALSE(details->numberOfStudyCards());
    EXPECT_FALSE(details->deckProgressInPercent());
    EXPECT_FALSE(details->coverImageBackgroundColor());
    EXPECT_FALSE(details->alternativeLegacyDocumentDisplayName());
}

TEST_F(DocumentItemDetailsHelperTest, BackgroundColoursComeFromTheTableByStartColour) {
    // A start colour matches with or without a leading '#', even with two of them ("##3996f9"),
    // but the match is otherwise exact: uppercase "CB9801" and the unlisted "123456" give no
    // background.
    const struct {
        std::optional<std::string> start;
        std::optional<std::string> background;
    } cases[] = {
        {"cb9801", "#ffb118"},    {"#cb9801", "#ffb118"},       {"##3996f9", "#3293f5"},
        {"f4314a", "#f12234"},    {"6fa314", "#81c31f"},        {"f56b0b", "#ea6d28"},
        {"9a54c4", "#cc4ae6"},    {"a4a8b6", "#a3a8b7"},        {"CB9801", std::nullopt},  // the match is exact
        {"123456", std::nullopt}, {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start.value_or("(none)"));
        EXPECT_EQ(c.background, hex(DocumentItemDetailsHelper::backgroundColor(style(c.start))));
    }
    // A null style gives no background colour instead of failing.
    EXPECT_FALSE(DocumentItemDetailsHelper::backgroundColor(nullptr));
}

// The cover of a ".flashcards" deck in the list, by what the file carries.
TEST_F(DocumentItemDetailsHelperTest, AFlashcardsDeckShowsItsThumbnailElseItsCoverStyleElseThePlaceholder) {
    // Tells apart the two drawn covers: the stored thumbnail stretched to the cover size, or the
    // style's gradient with its icon.
    enum class Cover { StretchedThumbnail, Icon };
    const struct {
        const char* name;
        bool thumbnail;
        std::optional<std::string> start;
        std::optional<std::string> icon;
        Cover cover;
        std::optional<std::string> background;
    } cases[] = {
        {"ThumbTable", true, "#3996f9", "Globe", Cover::StretchedThumbnail, "#3293f5"},
        {"ThumbOther", true, "#123456", "Globe", Cover::StretchedThumbnail, std::nullopt},
        {"IconTable", false, "#cb9801", "Globe", Cover::Icon, "#ffb118"},
        {"IconOther", false, "#abcdef", "Globe", Cover::Icon, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes a three-card deck under its own name, so files from earlier cases
        // cannot interfere.
        const URL url = writeDeck(c.name, 3, style(c.start, c.icon), c.thumbnail);
        Error error;
        auto details = helper.documentItemDetails(url, &error);
        ASSERT_TRUE(details) << error.description();
        EXPECT_EQ(3, details->numberOfStudyCards());
        // Progress is present for any readable deck, even one never studied; only its presence is
        // checked.
        EXPECT_TRUE(details->deckProgressInPercent());
        // The background still follows the style's start colour when a thumbnail is shown, as in
        // "ThumbTable"; "ThumbOther" shows an unlisted colour gives none.
        EXPECT_EQ(c.background, hex(details->coverImageBackgroundColor()));
        EXPECT_FALSE(details->alternativeLegacyDocumentDisplayName());
        const Image& cover = *details->coverImage();
        switch (c.cover) {
            case Cover::StretchedThumbnail:
                EXPECT_EQ((Size{64, 45}), cover.size());
                EXPECT_EQ(Screen::main().scale(), cover.scale());
                // The 1024 x 1024 thumbnail is stretched, not fitted, to 64 x 45 points, so red
                // covers y 0 to 22.5 and blue 22.5 to 45; points 5 and 40 lie well inside each
                // half.
                EXPECT_EQ("#ff0000", hex(cover.colorAtPoint(Point{32, 5})));
                EXPECT_EQ("#0000ff", hex(cover.colorAtPoint(Point{32, 40})));
                break;
            case Cover::Icon:
                // Drawn as the file's thumbnail draws the style: its gradient
                // from the start colour down, the icon in the middle.
                EXPECT_EQ((Size{64, 45}), cover.size());
                {
                    const Color start = *twColorFromHexString(c.start);
                    // Samples a quarter point in from the top and bottom edges, in column 1, to
                    // read the two ends of the gradient.
                    const Color top = cover.colorAtPoint(Point{1, 0.25}), bottom = cover.colorAtPoint(Point{1, 44.75});
                    // A 0.03 tolerance per channel allows for the gradient having moved slightly
                    // by a quarter point from the edge.
                    EXPECT_NEAR(start.red(), top.red(), 0.03);
                    EXPECT_NEAR(start.green(), top.green(), 0.03);
                    EXPECT_NEAR(start.blue(), top.blue(), 0.03);
                    EXPECT_GT(bottom.red() + bottom.green() + bottom.blue(), 2.9);  // the end colour, white
                }
                break;
        }
    }

    // A style without an icon (decks on disk always name one), or no style at
    // all: the placeholder, with no background colour even for a table colour.
    const URL bare = writeDeck("Bare", 2, style("#cb9801"), false);
    // The two styles tried: one naming no icon, and a null pointer.
    for (const auto& coverStyle : {style("#cb9801", std::nullopt), std::shared_ptr<FCCoverStyle>()}) {
        // The underscored entry point takes count, progress and style directly, so a style without
        // an icon can be tried even though the file on disk names one; the URL is the bare deck's.
        auto details = helper._documentItemDetails(2, 50.0, coverStyle, bare);
        EXPECT_EQ(helper.placeholderImage(), details->coverImage());
        EXPECT_FALSE(details->coverImageBackgroundColor());
        EXPECT_EQ(2, details->numberOfStudyCards());
        EXPECT_EQ(50.0, details->deckProgressInPercent());
    }
}

TEST_F(DocumentItemDetailsHelperTest, OtherFilesGetThePlaceholderAndUnreadableDecksFail) {
    ASSERT_TRUE(FileManager::defaultManager().createFileAtPath(dir.file("Notes.txt"), dataFromString("x")));
    // The full read and the metadata-only read treat a non-deck file alike: both succeed with the
    // placeholder and no numbers.
    for (const auto& details : {helper.documentItemDetails(URL::fileURLWithPath(dir.file("Notes.txt"))),
                                helper.loadMetadataOnlyForDocument(URL::fileURLWithPath(dir.file("Notes.txt")))}) {
        ASSERT_TRUE(details);
        EXPECT_EQ(helper.placeholderImage(), details->coverImage());
        EXPECT_FALSE(details->numberOfStudyCards());
        EXPECT_FALSE(details->deckProgressInPercent());
        EXPECT_FALSE(details->coverImageBackgroundColor());
    }

    ASSERT_TRUE(
        FileManager::defaultManager().createFileAtPath(dir.file("Broken.flashcards"), dataFromString("no zip")));
    Error error;
    // A ".flashcards" file that is not a zip makes the read fail and fills in the error.
    EXPECT_FALSE(helper.documentItemDetails(URL::fileURLWithPath(dir.file("Broken.flashcards")), &error));
    EXPECT_FALSE(error.domain().empty());
    // A legacy package that does not exist also fails; the check is only that the error carries a
    // domain.
    EXPECT_FALSE(helper.documentItemDetails(URL::fileURLWithPath(dir.file("Missing.studydeck"), true), &error));
    EXPECT_FALSE(error.domain().empty());
}

// A deck not on the device shows the thumbnail kept for it without being
// downloaded; one with none starts downloading, and once on the device shows
// its own cover, not the placeholder.
TEST_F(DocumentItemDetailsHelperTest, ADeckNotOnTheDeviceShowsItsPromisedThumbnailOrDownloadsForItsCover) {
    const URL withThumbnail = writeDeck("Promised", 3, style("#3996f9"), true);
    const URL without = writeDeck("Bare", 3, style("#3996f9"), false);
    // Eviction makes both written decks items not on the device; the rest of the test means
    // nothing unless it succeeds.
    ASSERT_TRUE(PromisedItems::evictUbiquitousItemAtURL(withThumbnail));
    ASSERT_TRUE(PromisedItems::evictUbiquitousItemAtURL(without));

    // The metadata-only read shows the thumbnail kept for the evicted file, at cover size.
    auto details = helper.loadMetadataOnlyForDocument(withThumbnail);
    EXPECT_EQ((Size{64, 45}), details->coverImage()->size());
    EXPECT_EQ("#ff0000", hex(details->coverImage()->colorAtPoint(Point{32, 5})));
    EXPECT_FALSE(details->numberOfStudyCards());
    EXPECT_FALSE(details->deckProgressInPercent());
    EXPECT_FALSE(details->coverImageBackgroundColor());  // no cover style without reading the deck

    // The file is still not on the device after that read.
    EXPECT_FALSE(PromisedItems::isDownloaded(withThumbnail));

    // Downloads are held so the one the read starts can be seen in flight; the test finishes it by
    // hand and then switches at-once downloads back on.
    PromisedItems::setDownloadsFinishAtOnce(false);
    EXPECT_EQ(helper.placeholderImage(), helper.loadMetadataOnlyForDocument(without)->coverImage());
    EXPECT_TRUE(PromisedItems::isDownloading(without));
    ASSERT_TRUE(PromisedItems::finishDownloading(without));
    PromisedItems::setDownloadsFinishAtOnce(true);
    Error error;
    auto downloaded = helper.documentItemDetails(without, &error);
    ASSERT_TRUE(downloaded) << error.description();
    // Once on the device, the full read draws the deck's own cover from its style, with a
    // background colour because "#3996f9" is in the table.
    EXPECT_NE(helper.placeholderImage(), downloaded->coverImage());
    EXPECT_EQ(3, downloaded->numberOfStudyCards());
    EXPECT_TRUE(downloaded->coverImageBackgroundColor());
}

TEST_F(DocumentItemDetailsHelperTest, ALegacyDeckNotOnTheDeviceStartsDownloadingAndThenShowsItsPreview) {
    const URL legacy = copyLegacyDeck();
    ASSERT_TRUE(PromisedItems::evictUbiquitousItemAtURL(legacy));
    PromisedItems::setDownloadsFinishAtOnce(false);

    // With the package away and downloads held, the metadata read gives the placeholder and no
    // legacy name, and starts a download.
    auto waiting = helper.loadMetadataOnlyForDocument(legacy);
    EXPECT_EQ(helper.placeholderImage(), waiting->coverImage());
    EXPECT_FALSE(waiting->alternativeLegacyDocumentDisplayName());
    EXPECT_TRUE(PromisedItems::isDownloading(legacy));

    ASSERT_TRUE(PromisedItems::finishDownloading(legacy));
    PromisedItems::setDownloadsFinishAtOnce(true);
    Error error;
    auto details = helper.documentItemDetails(legacy, &error);
    ASSERT_TRUE(details) << error.description();
    EXPECT_EQ("Biology", details->alternativeLegacyDocumentDisplayName());
    EXPECT_EQ(3, details->numberOfStudyCards());
    EXPECT_DOUBLE_EQ(33.33, *details->deckProgressInPercent());
    EXPECT_EQ("#f12234", hex(details->coverImageBackgroundColor()));  // start colour "#f4314a"
    // As with the large cover, the icon is fitted to the cover height, so the longer side is the
    // 45-point height.
    EXPECT_DOUBLE_EQ(45, longerSide(*details->coverImage()));

    // A download that cannot start is logged and goes no further.
    const URL gone = URL::fileURLWithPath(dir.file("Gone.studydeck"), true);
    // A package that does not exist cannot start downloading; the placeholder comes back and a
    // warning is logged instead of a failure.
    EXPECT_EQ(helper.placeholderImage(), helper.loadMetadataOnlyForDocument(gone)->coverImage());
    bool warned = false;
    // Searches the whole logger backlog for one line that holds both the warning with this URL and
    // the helper's tag.
    for (const auto& line : TWLogger::sharedInstance().messageBacklog()) {
        if (stringContains(line,
                           " WARN| Error starting download for legacy document: " + gone.description() + ". Error: ") &&
            stringContains(line, "|DocumentItemDetailsHelper:")) {
            warned = true;
        }
    }
    EXPECT_TRUE(warned);
}

// A legacy package's preview always carries a cover style: a cover file that
// is no dictionary gives the default style, and an icon this version does not
// ship gives the placeholder, still on the background of the style's colour.
TEST_F(DocumentItemDetailsHelperTest, ALegacyPreviewFallsBackToTheDefaultStyleOrThePlaceholder) {
    const struct {
        const char* name;
        const char* cover;  // the package's cover file
        bool placeholder;
        std::optional<std::string> background;
    } cases[] = {
        {"cover no dictionary", "null", false, "#3293f5"},  // default start colour "#3996f9"
        {"icon not shipped", R"({"startColor":"#cb9801","endColor":"#ffe566","icon":"NoSuchIcon"})", true, "#ffb118"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's copy first, because copying the package onto an existing one
        // would fail on files already there.
        fs::remove_all(fs::path(dir.str()) / "Biology.studydeck");
        const URL legacy = copyLegacyDeck();
        // Overwrites the package's cover.json with the case's text before the read.
        ASSERT_TRUE(writeStringAtomically(c.cover, legacy.path() + "/cover.json"));
        Error error;
        auto details = helper.documentItemDetails(legacy, &error);
        ASSERT_TRUE(details) << error.description();
        // Compares by identity: the placeholder is the shared object, and any drawn cover is a
        // different one.
        EXPECT_EQ(c.placeholder, details->coverImage() == helper.placeholderImage());
        if (!c.placeholder) {
            EXPECT_DOUBLE_EQ(45, longerSide(*details->coverImage()));
        }
        EXPECT_EQ(c.background, hex(details->coverImageBackgroundColor()));
        EXPECT_EQ("Biology", details->alternativeLegacyDocumentDisplayName());
        EXPECT_EQ(3, details->numberOfStudyCards());
    }
}

TEST_F(DocumentItemDetailsHelperTest, ALargeCoverFitsTheIconIntoASquareOfTheHeight) {
    // Asks for a 1092 x 768 cover; the icon fits a 768-point square, so the image's longer side is
    // 768 and its width is no more than 768.
    auto large = helper.coverStyleImage(style("#6fa314"), Size{1092, 768});
    EXPECT_DOUBLE_EQ(768, longerSide(*large->coverImage()));
    EXPECT_LE(large->coverImage()->size().width, 768);
    EXPECT_EQ("#81c31f", hex(large->coverImageBackgroundColor()));
    // A cover image alone carries no count, progress or legacy name.
    EXPECT_FALSE(large->numberOfStudyCards());
    EXPECT_FALSE(large->deckProgressInPercent());
    EXPECT_FALSE(large->alternativeLegacyDocumentDisplayName());

    // Without an icon the placeholder is returned at this size too.
    auto noIcon = helper.coverStyleImage(style("#6fa314", std::nullopt), Size{1092, 768});
    EXPECT_EQ(helper.placeholderImage(), noIcon->coverImage());
}

TEST_F(DocumentItemDetailsHelperTest, AnOpenDeckShowsItsThumbnailAsItIsElseItsLargeCover) {
    for (bool thumbnail : {true, false}) {
        SCOPED_TRACE(thumbnail ? "with thumbnail" : "without thumbnail");
        const std::string name = thumbnail ? "OpenThumb" : "OpenBare";
        const URL url = writeDeck(name, 4, style("#f56b0b"), thumbnail);
        auto document = FIFlashcardsDocument::initWithFileURL(url);
        FCZipBackedBinaryDocumentPersistence persistence;
        std::shared_ptr<FCCUserDocumentSettings> settings;
        // The deck is read through the persistence and set on the document, as if it were opened;
        // the settings read with it are not used.
        document->setDeck(persistence.readFromURL(url, &settings));
        ASSERT_TRUE(document->deck());

        // Cast to the deck document base so that the overload taking an open document is called.
        auto details = helper.documentItemDetails(static_cast<const FIDeckDocument&>(*document));
        EXPECT_EQ(4, details->numberOfStudyCards());
        EXPECT_EQ(document->deck()->studyProgress(), details->deckProgressInPercent());
        if (thumbnail) {
            // A thumbnail is shown at its own 1024 x 1024 size with no background colour; without
            // one the style's icon is drawn with a 768-point longer side on the table colour for
            // "#f56b0b".
            EXPECT_EQ((Size{1024, 1024}), details->coverImage()->size());
            EXPECT_FALSE(details->coverImageBackgroundColor());
        } else {
            EXPECT_DOUBLE_EQ(768, longerSide(*details->coverImage()));
            EXPECT_EQ("#ea6d28", hex(details->coverImageBackgroundColor()));
        }
    }
}

// The open of a deck takes what is kept of its cover at once; reading the
// file's thumbnail and rendering the icon happen on another thread.
TEST_F(DocumentItemDetailsHelperTest, AnOpenDeckGetsItsKeptCoverAtOnceAndTheRestLater) {
    for (bool thumbnail : {false, true}) {
        SCOPED_TRACE(thumbnail ? "with thumbnail" : "without thumbnail");
        // An icon no other test renders at the open deck's size.
        const URL url =
            writeDeck(thumbnail ? "LaterThumb" : "LaterBare", 4, style("#f56b0b", "SpeechBubbles"), thumbnail);
        auto document = FIFlashcardsDocument::initWithFileURL(url);
        FCZipBackedBinaryDocumentPersistence persistence;
        std::shared_ptr<FCCUserDocumentSettings> settings;
        document->setDeck(persistence.readFromURL(url, &settings));
        ASSERT_TRUE(document->deck());

        std::shared_ptr<DocumentItemDetails> later;
        // Returns details at once from what is already kept and calls the callback later with the
        // full cover; the callback writes into later by reference, which the main loop below waits
        // on.
        auto atOnce = helper.documentItemDetailsAtOnce(
            *document, [&](std::shared_ptr<DocumentItemDetails> full) { later = std::move(full); });
        EXPECT_EQ(4, atOnce->numberOfStudyCards());
        EXPECT_EQ("#ea6d28", hex(atOnce->coverImageBackgroundColor()));
        if (!thumbnail) {
            // With no thumbnail and this icon never rendered at this size, nothing is kept yet.
            EXPECT_EQ(helper.placeholderImage(), atOnce->coverImage()) << "nothing kept yet";
        }
        EXPECT_FALSE(later) << "the full cover comes through the main queue";
        // Runs the main loop until the callback has stored the full details.
        ASSERT_TRUE(memorant_test::runMainLoopUntil([&] { return later != nullptr; }));
        EXPECT_EQ(4, later->numberOfStudyCards());
        if (thumbnail) {
            EXPECT_EQ((Size{1024, 1024}), later->coverImage()->size());
        } else {
            EXPECT_DOUBLE_EQ(768, longerSide(*later->coverImage()));
        }
        // Rendered once, the icon is there at once from then on.
        auto again = helper.documentItemDetailsAtOnce(*document, [](std::shared_ptr<DocumentItemDetails>) {});
        EXPECT_DOUBLE_EQ(768, longerSide(*again->coverImage()));
        // Runs the callback this second call queued before the next iteration makes its document.
        memorant_test::drainMainLoop();
    }
}

}  // namespace

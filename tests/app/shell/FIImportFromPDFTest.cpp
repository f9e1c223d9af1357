// Decks carried in PDFs that other apps hand over: the import into the
// library on cloud storage, with PDFs made in the test.

#include <atomic>
#include <filesystem>
#include <future>
#include <regex>

#include "app/shell/AppDelegateTestSupport.h"
#include "app/shell/FCPDFAttachmentController.h"
#include "app/shell/FIImportFromPDFViewController.h"
#include "app/shell/PDFTestSupport.h"
#include "documents/FCCDeckDocumentPersistence.h"
#include "documents/LegacyPackageTestSupport.h"
#include "documents/zip/SSZipArchive.h"
#include "documents/zip/ZipTestSupport.h"
#include "model/FCCDeckPreview.h"
#include "platform/document/Document.h"
#include "platform/ui/controllers/AlertView.h"

namespace {

using namespace memorant_test;
namespace fs = std::filesystem;

// Names that an import gives a deck: exactly 32 lowercase hex digits followed by ".studydeck".
// With regex_match the whole filename must fit, so the fixture's own name, "Biology", would not
// match.
const std::regex kNewIdentifierName("[0-9a-f]{32}\\.studydeck");

// Takes the last alert in the visible list as the one to check; returns null when no alert shows,
// so callers assert on null before using it.
std::shared_ptr<AlertView> lastAlertView() {
    auto views = AlertView::visibleAlertViews();
    return views.empty() ? nullptr : views.back();
}

// Writes a PDF carrying the file as FCPDFAttachmentController embeds it.
void writePDFCarrying(const fs::path& file, const fs::path& pdf) {
    // The PDF's folder, for example Documents/Inbox on a fresh home, is created first so that the
    // attachment controller can write the output there.
    fs::create_directories(pdf.parent_path());
    // A throwaway base PDF beside the carried file. The controller takes the file, this base and
    // the output path, and it is removed again afterwards.
    const fs::path plain = file.string() + ".plain.pdf";
    writeFile(plain, makeSmallPDF().bytes);
    Error error;
    // A failed ASSERT here returns only from this helper, with the controller's error description
    // printed; the calling test still records the failure.
    ASSERT_TRUE(FCPDFAttachmentController().attachFileAtURL(URL::fileURLWithPath(file.string()),
                                                            URL::fileURLWithPath(plain.string()),
                                                            URL::fileURLWithPath(pdf.string()), &error))
        << error.description();
    fs::remove(plain);
}

class ImportFromPDFTest : public AppDelegateFixture {
protected:
    void SetUp() override {
        // Signed in, with the decks in the cloud.
        setUpApp(UbiquityIdentityToken("alice"));
        setPreference(2);
        saveToken("alice");
    }
    void TearDown() override {
        // Every alert still showing is dismissed without animation, so that no alert carries over
        // into the next test's lastAlertView.
        for (auto& view : AlertView::visibleAlertViews()) view->dismissWithClickedButtonIndex(0, false);
        if (library->presentedViewController()) {
            // The presentation's transition is run to its end before the dismissal, so the
            // dismissal does not meet a presentation that is still underway.
            advance(ViewController::kTransitionDuration);
            library->dismissViewController(false);
        }
        // An imported deck is open; it closes before its folder goes.
        if (auto document = library->currentlyOpenDocument()) {
            // Closing is asynchronous. The loop runs until the completion has fired, so the deck's
            // folder is not removed while the document still has it open.
            bool closed = false;
            document->closeWithCompletionHandler([&](bool) { closed = true; });
            EXPECT_TRUE(runMainLoopUntil([&] { return closed; }));
        }
        AppDelegateFixture::TearDown();
    }

    void launchOnCloud() {
        launch();
        // Cloud storage is configured only after launch, and settle lets the switch finish.
        // usingCloud then confirms that later paths fall under the legacy container.
        DeckLibraryConfigurator::configureForCloudStorage(AnyObject(library));
        ASSERT_TRUE(settle());
        ASSERT_TRUE(usingCloud());
    }
    // The fixture deck "Biology" zipped and carried in a PDF at the path.
    void writeBiologyPDF(const fs::path& pdf) {
        // The package copy lives only for this call; the zip built from it sits in scratch, which
        // lasts as long as the fixture.
        TempDir packages;
        copyBiologyPackage(packages);
        ASSERT_TRUE(SSZipArchive::createZipFileAtPathWithContentsOfDirectory(scratch.file("deck.zip"), packages.str()));
        writePDFCarrying(scratch.file("deck.zip"), pdf);
    }
    bool open(const fs::path& file) {
        return app->applicationOpenURL(Application::shared(), URL::fileURLWithPath(file.string()), Value::dictionary());
    }
    // Dereferences the container URL, so it is called only when the legacy container has been
    // resolved.
    fs::path legacyDecks() const { return app->debugLegacyCloudContainerURL()->path() + "/decks"; }
    // Every ".studydeck" under the app's folder.
    std::vector<fs::path> decksInHome() const {
        std::vector<fs::path> decks;
        // The recursive walk also descends into each .studydeck package, since packages are
        // folders. A deck nested inside another would be counted as well.
        for (const auto& entry : fs::recursive_directory_iterator(home.path()))
            if (entry.path().extension() == ".studydeck") decks.push_back(entry.path());
        return decks;
    }
    // An empty result means the import's working files are all gone from the app's temporary
    // directory.
    std::vector<std::string> temporaryFolder() const { return treeOf(AppContainer::temporaryDirectory()); }

    TempDir scratch;
};

TEST_F(ImportFromPDFTest, TheDeckInAPDFBecomesALegacyDeckUnderANewIdentifierWithItsPreviewAndOpens) {
    launchOnCloud();
    const fs::path pdf = documents() / "Inbox" / "Biology.pdf";
    writeBiologyPDF(pdf);
    // The tint is dimmed before the import, so that the Normal check after it shows the import
    // restored the tint.
    window->setTintAdjustmentMode(View::TintAdjustmentMode::Dimmed);

    ASSERT_TRUE(open(pdf));
    // The progress alert is up while the import runs, with the import as its delegate.
    auto progress = lastAlertView();
    ASSERT_NE(nullptr, progress);
    EXPECT_EQ(localized("ImportingCardsFromPDFTitle"), progress->title());
    EXPECT_EQ(localized("ImportingCardsFromPDFCancel"), progress->buttonTitleAtIndex(progress->cancelButtonIndex()));
    ASSERT_NE(nullptr, app->importFromPDFcontroller());
    // The alert holds its delegate weakly; lock() yields the live controller while the import
    // runs.
    EXPECT_EQ(app->importFromPDFcontroller(), progress->delegate().lock());

    ASSERT_TRUE(settle());
    EXPECT_TRUE(AlertView::visibleAlertViews().empty());
    // After settling, the app has dropped its controller. A second import would therefore start
    // from nothing.
    EXPECT_EQ(nullptr, app->importFromPDFcontroller());
    EXPECT_EQ(View::TintAdjustmentMode::Normal, window->tintAdjustmentMode());

    const auto decks = decksInHome();
    ASSERT_EQ(1u, decks.size());
    const fs::path deck = decks.front();
    EXPECT_EQ(legacyDecks(), deck.parent_path());
    EXPECT_TRUE(std::regex_match(deck.filename().string(), kNewIdentifierName)) << deck;
    EXPECT_EQ("Biology", fileText(deck / "title"));
    // The preview is read from its own file, found from the deck's package URL (a directory, hence
    // true), not from the package itself.
    auto preview = FCCDeckDocumentPersistence::_loadPreviewFromURL(
        FCCDeckDocumentPersistence::previewFileURLforDeckURL(URL::fileURLWithPath(deck.string(), true)));
    ASSERT_NE(nullptr, preview);
    EXPECT_EQ("Biology", preview->title());
    // The preview carries the new identifier, the 32-digit stem, not anything from the original
    // package.
    EXPECT_EQ(deck.stem().string(), preview->identifier());
    EXPECT_EQ(3, preview->studyCardsCount());

    // The PDF from the Inbox and the working folder are gone; the deck is open.
    EXPECT_FALSE(fs::exists(pdf));
    EXPECT_EQ(std::vector<std::string>{}, temporaryFolder());
    ASSERT_TRUE(runMainLoopUntil([&] { return library->currentlyOpenDocument() != nullptr; }));
    EXPECT_EQ(deck.string(), library->currentlyOpenDocument()->fileURL().path());
}

TEST_F(ImportFromPDFTest, APDFWithoutAUsableDeckShowsTheInvalidPDFAlertAndLeavesNothingBehind) {
    launchOnCloud();
    // 3u << 8 is 768, the value passed as the made-by field of the link entry.
    const std::uint32_t unixMadeBy = 3u << 8;
    // The absolute entry points inside home, so that any write escaping the working folder lands
    // where the final scan looks.
    const std::string absolute = (home.path() / "escaped.txt").string();
    struct Case {
        const char* what;
        std::optional<std::vector<TestZipEntry>> zip;  // nullopt: a PDF carrying nothing
        bool inInbox;
    };
    const std::vector<Case> cases = {
        {"no embedded file", std::nullopt, true},
        {"no embedded file, outside the Inbox", std::nullopt, false},
        {"a zip without a deck", std::vector<TestZipEntry>{{"notes.txt", "text"}}, false},
        {"a parent entry", std::vector<TestZipEntry>{{"../../escaped.txt", "evil"}}, true},
        {"an absolute entry", std::vector<TestZipEntry>{{absolute, "evil"}}, true},
        {"a symbolic link entry",
         std::vector<TestZipEntry>{{"link", "../..", Z_DEFAULT_COMPRESSION, 0xA1FF0000u, unixMadeBy},
                                   {"link/escaped.txt", "evil"}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The PDF's location decides whether the import deletes it. Each case reuses the name
        // Paper.pdf, so every case is removed at the end.
        const fs::path pdf = (c.inInbox ? documents() / "Inbox" : home.path() / "Shared") / "Paper.pdf";
        if (c.zip) {
            writeTestZip(scratch.file("hostile.zip"), *c.zip);
            writePDFCarrying(scratch.file("hostile.zip"), pdf);
        } else {
            // A valid PDF with no attachment at all, written straight to the target path.
            writeFile(pdf, makeSmallPDF().bytes);
        }

        ASSERT_TRUE(open(pdf));
        ASSERT_TRUE(settle());
        auto alert = lastAlertView();
        ASSERT_NE(nullptr, alert);
        EXPECT_EQ(localized("ImportFromPDFInvalidPDFErrorTitle"), alert->title());
        EXPECT_EQ(localized("ImportFromPDFInvalidPDFErrorText"), alert->message());
        EXPECT_EQ(1, alert->numberOfButtons());
        alert->clickButtonAtIndex(0);
        EXPECT_TRUE(AlertView::visibleAlertViews().empty());
        EXPECT_EQ(nullptr, app->importFromPDFcontroller());

        // The PDF goes only from the Inbox; nothing is written outside the working folder, which goes.
        EXPECT_EQ(!c.inInbox, fs::exists(pdf));
        fs::remove(pdf);
        EXPECT_EQ(std::vector<std::string>{}, temporaryFolder());
        EXPECT_EQ(std::vector<fs::path>{}, decksInHome());
        // The whole home is scanned for escaped.txt, wherever a parent, absolute or symlinked
        // entry could have put it.
        for (const auto& entry : fs::recursive_directory_iterator(home.path()))
            EXPECT_NE("escaped.txt", entry.path().filename()) << entry.path();
    }
}

TEST_F(ImportFromPDFTest, CancellingBeforeTheExtractionEndsAddsNoDeckShowsNoAlertAndCompletesWithNil) {
    launchOnCloud();
    const fs::path pdf = documents() / "Inbox" / "Biology.pdf";
    writeBiologyPDF(pdf);

    // The controller is built directly, without the app delegate. It finds the legacy container
    // through the closure each time it needs it.
    auto controller = std::make_shared<FIImportFromPDFViewController>(
        [this]() -> std::optional<URL> { return app->debugLegacyCloudContainerURL(); });
    // The extraction waits until the user has tapped Cancel.
    std::promise<void> tapped;
    // The future is shared so that the extractor closure can hold a copy by value. extracting is
    // atomic because the extractor sets it while the main loop polls it.
    std::shared_future<void> whenTapped = tapped.get_future().share();
    std::atomic<bool> extracting{false};
    controller->setEmbeddedFileExtractor([whenTapped, &extracting](const URL& in, const URL& out, Error* error) {
        extracting = true;
        whenTapped.wait();
        return FCPDFAttachmentController().extractFileFromPDFatURL(in, out, error);
    });
    auto progress = std::make_shared<AlertView>("Importing", std::string(), "Cancel");
    progress->setDelegate(controller);
    progress->show();
    controller->setAlert(progress);
    // The outer optional records that the completion ran at all; the inner one is the URL it
    // passed. After a cancel it should hold an empty inner value.
    std::optional<std::optional<URL>> result;
    controller->importLegacyDeckFromPDFatURL(URL::fileURLWithPath(pdf.string()), AnyObject(library),
                                             [&](const std::optional<URL>& url) { result = url; });

    // The wait result is stored rather than asserted at once, so that set_value below always runs;
    // an early ASSERT return would leave the extractor blocked for good.
    const bool started = static_cast<bool>(runMainLoopUntil([&] { return extracting.load(); }));
    // The cancel is tapped before extraction is released, so the controller sees the cancel while
    // extraction is still pending.
    progress->clickButtonAtIndex(progress->cancelButtonIndex());
    tapped.set_value();
    ASSERT_TRUE(started);
    EXPECT_TRUE(controller->wasCanceled());
    ASSERT_TRUE(settle());

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(std::nullopt, *result);
    EXPECT_TRUE(AlertView::visibleAlertViews().empty());
    EXPECT_EQ(std::vector<fs::path>{}, decksInHome());
    EXPECT_EQ(std::vector<std::string>{}, temporaryFolder());
    EXPECT_FALSE(fs::exists(pdf));
}

TEST_F(ImportFromPDFTest, ASecondFileDuringAPDFImportIsUnsupported) {
    launchOnCloud();
    const fs::path pdf = documents() / "Inbox" / "Biology.pdf";
    writeBiologyPDF(pdf);
    const fs::path second = documents() / "Inbox" / "French.flashcards";
    writeFile(second, "french");

    ASSERT_TRUE(open(pdf));
    // While a PDF import is in progress, opening another file returns false.
    EXPECT_FALSE(open(second));
    ASSERT_TRUE(settle());
    // The refused file is neither moved nor changed.
    EXPECT_EQ("french", fileText(second));
    EXPECT_EQ(1u, decksInHome().size());
}

TEST_F(ImportFromPDFTest, WithTheLegacyContainerUnresolvedTheImportEndsWithTheGeneralErrorAndMovesNothing) {
    // A file where the container's folder would go: its look-up at start-up gives nothing.
    writeFile(fs::path(UbiquityContainer::containersRoot()) / FIAppDelegate::kLegacyCloudContainerIdentifier, "");
    launchOnCloud();
    ASSERT_EQ(std::nullopt, app->debugLegacyCloudContainerURL());
    const fs::path pdf = documents() / "Inbox" / "Biology.pdf";
    writeBiologyPDF(pdf);
    // The temporary directory is created before the snapshot, so its entry is in both trees and
    // only the Inbox PDF differs.
    AppContainer::temporaryDirectory();  // made on first use
    const auto before = treeOf(home.path());

    ASSERT_TRUE(open(pdf));
    ASSERT_TRUE(settle());
    auto alert = lastAlertView();
    ASSERT_NE(nullptr, alert);
    EXPECT_EQ(localized("ImportFromPDFGeneralErrorTitle"), alert->title());
    EXPECT_EQ(localized("ImportFromPDFGeneralErrorText"), alert->message());
    EXPECT_EQ(nullptr, app->importFromPDFcontroller());
    EXPECT_EQ(nullptr, library->currentlyOpenDocument());

    // The Inbox PDF and the working folder went; nothing else changed.
    std::vector<std::string> expected;
    for (const auto& path : before)
        if (path != "Documents/Inbox/Biology.pdf") expected.push_back(path);
    EXPECT_EQ(expected, treeOf(home.path()));
}

TEST_F(ImportFromPDFTest, TheTargetFollowsTheStorageInUseAndThePreviewIsBuiltFromThePackage) {
    launchOnCloud();
    auto controller = std::make_shared<FIImportFromPDFViewController>(
        [this]() -> std::optional<URL> { return app->debugLegacyCloudContainerURL(); });
    const AnyObject deckLibrary(library);
    // With cloud storage the target lies in the legacy container's decks folder; after switching
    // to local storage it is Documents.
    EXPECT_EQ(legacyDecks() / "abc.studydeck",
              controller->_legacyDeckTargetURLWithDeckIdentifier("abc", deckLibrary)->path());
    DeckLibraryConfigurator::configureForLocalStorage(deckLibrary);
    ASSERT_TRUE(settle());
    EXPECT_EQ(documents() / "abc.studydeck",
              controller->_legacyDeckTargetURLWithDeckIdentifier("abc", deckLibrary)->path());

    // A package without its title gives no preview, and says why.
    const URL deck = URL::fileURLWithPath(copyBiologyPackage(scratch, "abc.studydeck"), true);
    fs::remove(deck.path() + "/title");
    Error error;
    // Without its title file, the rebuild fails, sets the error and writes no .deckpreview beside
    // the package.
    EXPECT_FALSE(FIImportFromPDFViewController::_rebuildPreviewForDeckAtURL(deck, &error));
    EXPECT_TRUE(error);
    EXPECT_FALSE(fs::exists(scratch.file("abc.studydeck.deckpreview")));
}

}  // namespace

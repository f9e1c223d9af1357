/*
 * Exercises the app delegate's document hooks. A save error on a flashcards document shows an
 * alert that joins the error and its underlying error and offers a support action. The
 * current-document and previewed-version slots hold documents and let them go. The fixture puts a
 * key window with a root view controller on screen so alerts have somewhere to appear, and resets
 * the document class's global hooks afterwards so later tests do not inherit them.
 */
#include "app/shell/FIAppDelegateDocuments.h"

#include <gtest/gtest.h>

#include "app/storage/PreviewedVersionDocument.h"
#include "app/views/StandaloneAlertController.h"
#include "documents/FIFlashcardsDocument.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/controllers/AlertView.h"
#include "support/TestEnvironment.h"
#include "support/UIDriver.h"

namespace {

class FIAppDelegateDocumentsTest : public memorant_test::UITest {
protected:
    void SetUp() override {
        main->setRootViewController(std::make_shared<ViewController>());
        main->makeKeyAndVisible();
    }
    void TearDown() override {
        // The presenter and the cover icon provider are class-wide settings, so they are cleared
        // here for later tests to start without them.
        FIFlashcardsDocument::setErrorAlertPresenter(nullptr);
        FIFlashcardsDocument::setCoverIconImageProvider(nullptr);
        main->setHidden(true);
        UITest::TearDown();
    }
    std::shared_ptr<Window> main = std::make_shared<Window>();
    memorant_test::TempDir dir;
};

TEST_F(FIAppDelegateDocumentsTest, SaveErrorAlertJoinsTheErrorsAndOffersSupport) {
    // The hooks are installed before the error is handled, as the alert checked below is expected
    // to come from them.
    FIAppDelegateDocuments::installDocumentHooks();
    auto document = FIFlashcardsDocument::initNewDocumentWithFileURL(URL::fileURLWithPath(dir.file("D.flashcards")));
    Error error(NSCocoaErrorDomain, 640, Value::dictionary({{NSLocalizedDescriptionKey, "Could not save."}}));
    error.setUnderlyingError(
        Error(NSPOSIXErrorDomain, 28, Value::dictionary({{NSLocalizedDescriptionKey, "Disk full"}})));
    // The alert is presented asynchronously, so the main loop runs until one appears.
    document->handleError(error, true);
    ASSERT_TRUE(memorant_test::runMainLoopUntil([] { return UIDriver::presentedAlert() != nullptr; }));
    auto alert = std::dynamic_pointer_cast<StandaloneAlertController>(UIDriver::presentedAlert());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Deck Error");
    // The message joins the error's description and its underlying error's description with " - ".
    EXPECT_EQ(alert->message(), "Could not save. - Disk full");
    EXPECT_EQ(alert->preferredStyle(), AlertControllerStyle::Alert);
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0]->title(), "Contact Support");
    EXPECT_EQ(alert->actions()[1]->title(), "OK");
    EXPECT_EQ(alert->actions()[0]->style(), AlertActionStyle::Default);
    EXPECT_EQ(alert->actions()[1]->style(), AlertActionStyle::Default);

    // No mail account here: support is asked for and the not-configured alert answers.
    ASSERT_TRUE(UIDriver::tapAlertAction(*alert, "Contact Support"));
    // Tapping starts a transition, and advancing by its duration lets the mail request run and the
    // not-configured alert appear.
    advance(ViewController::kTransitionDuration);
    auto alertViews = AlertView::visibleAlertViews();
    ASSERT_EQ(alertViews.size(), 1u);
    EXPECT_EQ(alertViews[0]->title(), "Mail is not configured");
    // Dismissing with the cancel button leaves no alert open for later tests.
    alertViews[0]->clickButtonAtIndex(alertViews[0]->cancelButtonIndex());
}

TEST_F(FIAppDelegateDocumentsTest, CurrentAndPreviewedDocuments) {
    auto document = FIFlashcardsDocument::initNewDocumentWithFileURL(URL::fileURLWithPath(dir.file("D.flashcards")));
    FIAppDelegateDocuments::setCurrentDocument(document);
    EXPECT_EQ(FIAppDelegateDocuments::currentDocument(), document);
    FIAppDelegateDocuments::setCurrentDocument(nullptr);
    EXPECT_EQ(FIAppDelegateDocuments::currentDocument(), nullptr);

    // A previewed version is closed when the browser forgets it.
    std::optional<bool> saved;
    // Saving for creating leaves the document open, which the later check needs so that its
    // closing can be observed.
    document->saveToURL(document->fileURL(), DocumentSaveOperation::ForCreating, [&](bool ok) { saved = ok; });
    ASSERT_TRUE(memorant_test::runMainLoopUntil([&] { return saved.has_value(); }));
    EXPECT_FALSE(document->documentState() & DocumentStateClosed);
    PreviewedVersionDocument::setPreviewedVersionDocument(document);
    EXPECT_EQ(PreviewedVersionDocument::previewedVersionDocument(), document);
    // Clearing the slot closes the document asynchronously, hence the main-loop wait for the
    // closed state.
    PreviewedVersionDocument::clearPreviewedVersionDocument();
    EXPECT_EQ(PreviewedVersionDocument::previewedVersionDocument(), nullptr);
    ASSERT_TRUE(memorant_test::runMainLoopUntil([&] { return document->documentState() & DocumentStateClosed; }));
}

}  // namespace

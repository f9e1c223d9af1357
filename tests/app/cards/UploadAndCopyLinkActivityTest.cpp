/*
 * Checks that UploadAndCopyLinkActivity reports itself as an action with a fixed type, title and
 * "link" symbol, accepts any list of items, and owns a serial background queue. Its view
 * controller is a steps wizard that shares the activity's document and queue. Calling the wizard's
 * finish handler reports completion to the activity's own handler once. The wizard keeps the
 * activity alive after the share sheet lets go of it, and releases it along with itself.
 */
#include <gtest/gtest.h>

#include "app/cards/UploadAndCopyLinkActivity.h"
#include "app/net/UploadAndCopyLinkStepsViewController.h"
#include "documents/FIFlashcardsDocument.h"
#include "platform/foundation/Operation.h"
#include "platform/ui/drawing/Image.h"
#include "support/TestEnvironment.h"

namespace {

TEST(UploadAndCopyLinkActivity, OffersItselfForEveryItemListAndPresentsTheWizardForItsDeck) {
    memorant_test::TempDir dir;
    auto document = FIFlashcardsDocument::initNewDocumentWithFileURL(URL::fileURLWithPath(dir.file("D.flashcards")));
    auto activity = std::make_shared<UploadAndCopyLinkActivity>(document);
    EXPECT_EQ(activity->activityCategory(), ActivityCategory::Action);
    EXPECT_EQ(activity->activityType(), "com.memorant.uploadandcopylink");
    EXPECT_EQ(activity->activityTitle(), "Upload & Copy Link");
    ASSERT_TRUE(activity->activityImage());
    EXPECT_EQ(activity->activityImage()->systemSymbolName(), "link");
    // An empty list and a list of unrelated values both pass, so the activity does not depend on
    // what is being shared.
    EXPECT_TRUE(activity->canPerformWithActivityItems({}));
    EXPECT_TRUE(activity->canPerformWithActivityItems({Value("text"), Value(1)}));
    EXPECT_EQ(activity->backgroundQueue()->name(), "com.memorant.mobile.UploadSharedDeckQueue");
    // A limit of one means queued uploads run one after another, and the queue starts with nothing
    // pending.
    EXPECT_EQ(activity->backgroundQueue()->maxConcurrentOperationCount(), 1);
    EXPECT_EQ(activity->backgroundQueue()->operationCount(), 0u);

    int sheetTold = 0;
    activity->setDidFinishHandler([&](Activity&, bool completed) {
        EXPECT_TRUE(completed);
        ++sheetTold;
    });
    auto wizard = std::dynamic_pointer_cast<UploadAndCopyLinkStepsViewController>(activity->activityViewController());
    ASSERT_TRUE(wizard);
    EXPECT_EQ(wizard->document(), document);
    EXPECT_EQ(wizard->backgroundQueue()->name(), "com.memorant.mobile.UploadSharedDeckQueue");
    ASSERT_TRUE(wizard->didFinishHandler);
    // Finishing the wizard is what finishes the activity, and it reports completed as true.
    wizard->didFinishHandler();
    EXPECT_EQ(sheetTold, 1);
    EXPECT_TRUE(activity->hasFinished());

    // Finished once, it is not told again.
    auto again = std::dynamic_pointer_cast<UploadAndCopyLinkStepsViewController>(activity->activityViewController());
    // A controller fetched after finishing still has a handler, but calling it must not reach the
    // sheet's handler a second time.
    again->didFinishHandler();
    EXPECT_EQ(sheetTold, 1);

    // The share sheet that held the activity goes before the wizard shows:
    // the wizard keeps the activity, whose finish still reaches the sheet's
    // handler (which takes the wizard away).
    auto next = std::make_shared<UploadAndCopyLinkActivity>(document);
    int nextTold = 0;
    next->setDidFinishHandler([&](Activity&, bool) { ++nextTold; });
    std::weak_ptr<Activity> weakNext = next;
    auto later = std::dynamic_pointer_cast<UploadAndCopyLinkStepsViewController>(next->activityViewController());
    // This drops the test's only direct reference, so anything still keeping the activity alive
    // must be the wizard.
    next.reset();
    ASSERT_FALSE(weakNext.expired());
    later->didFinishHandler();
    EXPECT_EQ(nextTold, 1);
    // Gone with the wizard.
    later.reset();
    // Releasing the wizard frees the activity, which shows the wizard was its last owner.
    EXPECT_TRUE(weakNext.expired());
}

}  // namespace

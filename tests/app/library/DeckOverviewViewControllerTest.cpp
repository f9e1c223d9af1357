/*
 * Checks the deck overview screen built from its storyboard scene, as a person would see it after
 * `configure`. Values given before the view loads are kept and shown on first display. Values
 * given later update the labels and cover image view in place. The cover's background colour is
 * taken from the details, and a missing colour clears it. The cover is fitted and centred.
 */
#include "app/library/DeckOverviewViewController.h"

#include <gtest/gtest.h>

#include "app/library/DocumentItemDetails.h"
#include "app/library/DocumentItemDetailsHelper.h"
#include "platform/ui/UITestFixture.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/drawing/Image.h"
#include "platform/ui/views/ImageView.h"
#include "platform/ui/views/Label.h"

using namespace memorant_test;

namespace {

// Fills the whole rect at scale 1, so the image's size in points equals its pixel size.
std::shared_ptr<Image> solidImage(Size size, const Color& color) {
    return Image::render(size, 1, [&](GraphicsContext& c) {
        c.setFillColor(color);
        c.fillRect(Rect({0, 0}, size));
    });
}

class DeckOverviewViewControllerTest : public UITest {
protected:
    std::shared_ptr<DeckOverviewViewController> makeOverview() {
        auto overview = Storyboard::storyboardWithName(DeckOverviewViewController::kStoryboardName)
                            ->instantiate<DeckOverviewViewController>("DeckOverviewViewController");
        EXPECT_TRUE(overview);
        return overview;
    }

    // A red 1092×768 cover with 12 cards, a progress of 50 and a blue background.
    std::shared_ptr<DocumentItemDetails> cover = std::make_shared<DocumentItemDetails>(
        solidImage({1092, 768}, Color::redColor()), 12, 50.0, Color::blueColor(), std::nullopt);
};

TEST_F(DeckOverviewViewControllerTest, ConfiguredBeforeItsViewLoadsItShowsTheValuesFromTheFirstDisplayOn) {
    auto overview = makeOverview();
    ASSERT_TRUE(overview);
    overview->configure("Biology", "12 cards", cover);
    // Configuring alone does not load the view, yet the title can already be read back.
    EXPECT_FALSE(overview->isViewLoaded());
    EXPECT_EQ("Biology", overview->deckTitle());

    overview->loadViewIfNeeded();
    ASSERT_TRUE(overview->deckTitleLabel() && overview->deckSubtitleLabel() && overview->coverImageView());
    EXPECT_EQ("Biology", overview->deckTitleLabel()->text());
    EXPECT_EQ("12 cards", overview->deckSubtitleLabel()->text());
    EXPECT_EQ(cover->coverImage(), overview->coverImageView()->image());
    EXPECT_EQ(Color::blueColor(), overview->coverImageView()->backgroundColor());
    EXPECT_EQ(ContentMode::ScaleAspectFit, overview->coverImageView()->contentMode());
}

TEST_F(DeckOverviewViewControllerTest, ConfiguringAgainUpdatesTheScreenInPlace) {
    auto overview = makeOverview();
    ASSERT_TRUE(overview);
    overview->loadViewIfNeeded();
    // Loaded without details: the list's placeholder cover.
    EXPECT_EQ("", overview->deckTitleLabel()->text().value_or("?"));
    EXPECT_EQ(DocumentItemDetailsHelper::shared().placeholderImage(), overview->coverImageView()->image());

    overview->configure("Biology", "12 cards", cover);
    EXPECT_EQ("Biology", overview->deckTitleLabel()->text());
    EXPECT_EQ(cover->coverImage(), overview->coverImageView()->image());

    // A cover without background colour shows on the default background.
    auto plain = std::make_shared<DocumentItemDetails>(solidImage({64, 45}, Color::greenColor()), std::nullopt,
                                                       std::nullopt, std::nullopt, std::nullopt);
    overview->configure("Chemistry", "", plain);
    EXPECT_EQ("Chemistry", overview->deckTitleLabel()->text());
    EXPECT_EQ("", overview->deckSubtitleLabel()->text());
    EXPECT_EQ(plain->coverImage(), overview->coverImageView()->image());
    // The blue from the earlier cover is cleared, because these details carry no colour.
    EXPECT_FALSE(overview->coverImageView()->backgroundColor());

    // What a person sees: the image fitted and centred in the cover's view.
    const Rect fitted = overview->coverImageView()->imageRect();
    const Rect bounds = overview->coverImageView()->bounds();
    // A 64×45 image keeps its ratio of about 1.42 when fitted, and its centre lies within half a
    // point of the view's horizontal centre.
    EXPECT_NEAR(bounds.size.width / 2, fitted.origin.x + fitted.size.width / 2, 0.5);
    EXPECT_NEAR(fitted.size.width / fitted.size.height, 64.0 / 45.0, 0.01);
}

}  // namespace

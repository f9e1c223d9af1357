/*
 * Shows an open deck's overview: a cover image with its title and subtitle beneath it. A
 * storyboard scene, registered during static initialisation, builds the views and hands them to
 * the controller as outlets. configure stores the values and shows them at once when the view
 * exists; otherwise viewDidLoad applies the stored values later. showCover is shared by both
 * paths, and viewDidLayoutSubviews re-places the three views for whatever size the pane has.
 */
#include "app/library/DeckOverviewViewController.h"

#include <algorithm>

#include "app/library/DocumentItemDetails.h"
#include "app/library/DocumentItemDetailsHelper.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/drawing/Color.h"
#include "platform/ui/text/Font.h"
#include "platform/ui/views/ImageView.h"
#include "platform/ui/views/Label.h"
#include "platform/ui/views/View.h"

namespace {

// The scene is part of the card editor's storyboard whenever this screen is
// part of the program, so the editor can make it by identifier.
const bool kSceneRegistered = (DeckOverviewViewController::registerStoryboardScene(), true);

}  // namespace

void DeckOverviewViewController::registerStoryboardScene() {
    Storyboard::extendStoryboard(kStoryboardName, "DeckOverview", [](Storyboard& storyboard) {
        // The frames set here are only a first layout for a 704 x 768 pane, for example a cover
        // 624 points wide and 624 × 768 / 1092 ≈ 438.9 high; viewDidLayoutSubviews replaces them.
        storyboard.addScene<DeckOverviewViewController>(kSceneIdentifier, [](DeckOverviewViewController& screen) {
            const double w = 704, h = 768;
            auto root = std::make_shared<View>(Rect(0, 0, w, h));
            auto cover = std::make_shared<ImageView>(Rect(40, 40, w - 80, (w - 80) * 768.0 / 1092.0));
            auto title = std::make_shared<Label>(Rect(40, cover->frame().maxY() + 24, w - 80, 34));
            title->setFont(Font::boldSystemFont(28));
            auto subtitle = std::make_shared<Label>(Rect(40, title->frame().maxY() + 8, w - 80, 22));
            subtitle->setFont(Font::systemFont(17));
            subtitle->setTextColor(Color::secondaryLabelColor());
            root->addSubview(cover);
            root->addSubview(title);
            root->addSubview(subtitle);
            screen.setView(root);
            screen.setCoverImageView(cover);
            screen.setDeckTitleLabel(title);
            screen.setDeckSubtitleLabel(subtitle);
        });
    });
}

void DeckOverviewViewController::configure(const std::string& title, const std::string& subtitle,
                                           std::shared_ptr<DocumentItemDetails> details) {
    deckTitle_ = title;
    // Without a loaded view only the stored value changes; viewDidLoad shows it later.
    if (isViewLoaded() && deckTitleLabel_) deckTitleLabel_->setText(deckTitle_);
    deckSubtitle_ = subtitle;
    if (isViewLoaded() && deckSubtitleLabel_) deckSubtitleLabel_->setText(deckSubtitle_);
    details_ = std::move(details);
    // showCover itself returns early while no view is loaded.
    showCover();
}

void DeckOverviewViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    if (deckTitleLabel_) deckTitleLabel_->setText(deckTitle_);
    if (deckSubtitleLabel_) deckSubtitleLabel_->setText(deckSubtitle_);
    showCover();
}

void DeckOverviewViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    const Rect b = view()->bounds();
    const EdgeInsets insets = view()->safeAreaInsets();
    // Narrow panes get a smaller margin, for example 20 on a 375-point-wide pane and 40 on a
    // 704-point-wide one.
    const double margin = b.width() < 500 ? 20 : 40;
    const double width = std::max(0.0, b.width() - 2 * margin);
    const double top = insets.top + margin;
    // At most half the pane's height, so that the texts stay in view.
    const double height = std::min(width * 768.0 / 1092.0, std::max(0.0, (b.height() - top) / 2));
    if (coverImageView_) coverImageView_->setFrame(Rect(margin, top, width, height));
    double y = top + height + 24;
    // The labels are stacked 8 points apart, each as tall as its text needs at the cover's width;
    // a missing outlet is skipped without leaving a gap.
    for (const auto& label : {deckTitleLabel_, deckSubtitleLabel_}) {
        if (!label) continue;
        const double lineHeight = label->sizeThatFits({width, 0}).height;
        label->setFrame(Rect(margin, y, width, lineHeight));
        y += lineHeight + 8;
    }
}

// A view loaded without details shows the list's placeholder cover on the
// default background.
void DeckOverviewViewController::showCover() {
    // Called from both configure and viewDidLoad, so it must tolerate an unloaded view or a
    // missing outlet.
    if (!isViewLoaded() || !coverImageView_) return;
    coverImageView_->setImage(details_ ? details_->coverImage()
                                       : DocumentItemDetailsHelper::shared().placeholderImage());
    // Without details, any earlier background colour is cleared rather than kept.
    coverImageView_->setBackgroundColor(details_ ? details_->coverImageBackgroundColor() : std::nullopt);
    coverImageView_->setContentMode(ContentMode::ScaleAspectFit);
}

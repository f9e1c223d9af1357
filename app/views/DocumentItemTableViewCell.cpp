/*
 * Builds and maintains a deck-library row. The coder constructor creates the cover image view, two
 * labels and a progress bar, adds them to the content view and keeps weak outlets to them, and
 * layOutOutlets places them by hand on each layout pass. Three overlays on the cover are made on
 * demand and removed when switched off: the iCloud badge, the pending-open spinner and the
 * edit-cover pencil. Cover taps reach the delegate through a recognizer added in awakeFromNib, and
 * the cover accepts them only while the pencil is wanted. prepareForReuse resets the texts, the
 * progress, the cover image and the spinner.
 */
#include "app/views/DocumentItemTableViewCell.h"

#include <algorithm>
#include <cmath>

#include "app/views/ColorAdditions.h"
#include "app/views/CompatibleColor.h"
#include "platform/ui/application/DelayedPerform.h"
#include "platform/ui/application/Screen.h"
#include "platform/ui/drawing/GraphicsContext.h"
#include "platform/ui/drawing/Image.h"
#include "platform/ui/views/LayoutConstraint.h"

// Made in code, the cell has no outlets: every outlet accessor returns null, and the setters store
// their state but touch no views.
DocumentItemTableViewCell::DocumentItemTableViewCell(TableViewCellStyle style,
                                                     std::optional<std::string> reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {}

// The content view owns the four subviews and the members only observe them, so the outlets stay
// valid while the views remain in it.
DocumentItemTableViewCell::DocumentItemTableViewCell(const Coder& coder) : TableViewCell(coder) {
    // The interface file's outlets, laid out within the content view by layOutOutlets.
    auto cover = std::make_shared<ImageView>();
    cover->setClipsToBounds(true);
    auto title = std::make_shared<Label>();
    auto subtitle = std::make_shared<Label>();
    subtitle->setFont(Font::systemFont(13));
    subtitle->setTextColor(Color::secondaryLabelColor());
    auto progress = std::make_shared<ProgressView>();
    for (const std::shared_ptr<View>& view :
         std::initializer_list<std::shared_ptr<View>>{cover, title, subtitle, progress})
        contentView()->addSubview(view);
    coverImageView_ = cover;
    titleLabel_ = title;
    subtitleLabel_ = subtitle;
    deckProgressView_ = progress;
    // Gives the outlets first frames from the current bounds; layoutSubviews repeats this on every
    // layout pass.
    layOutOutlets();
}

void DocumentItemTableViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    layOutOutlets();
}

// Example: a content view 320 points wide puts the text column at x 92 with a width of 320 - 92 -
// 16 = 212; below 108 points that width is clamped to 0.
void DocumentItemTableViewCell::layOutOutlets() {
    // The cover at the leading edge, the texts and the progress bar beside it
    // up to the margin: all within the content view, which the editing
    // controls and the accessory narrow.
    const Rect b = contentView()->bounds();
    const double coverWidth = 64, coverHeight = 45, margin = 16, textX = margin + coverWidth + 12;
    const double textWidth = std::max(0.0, b.size.width - textX - margin);
    if (auto cover = coverImageView()) {
        // The cover is centred vertically: in a row 60 points high its top sits at (60 - 45) / 2 =
        // 7.5.
        cover->setFrame(Rect(margin, (b.size.height - coverHeight) / 2, coverWidth, coverHeight));
        // The overlays pinned to the cover cover it whole.
        for (const std::shared_ptr<View>& overlay : std::initializer_list<std::shared_ptr<View>>{
                 pendingOpenIndicatorView_, editCoverIndicatorView_})
            (void)overlay;
    }
    if (auto title = titleLabel()) title->setFrame(Rect(textX, 8, textWidth, 21));
    if (auto subtitle = subtitleLabel()) subtitle->setFrame(Rect(textX, 30, textWidth, 16));
    // The bar sits 10 points above the bottom edge, so it follows the row's height while the
    // labels keep fixed offsets from the top.
    if (auto progress = deckProgressView()) progress->setFrame(Rect(textX, b.size.height - 10, textWidth, 4));
}

void DocumentItemTableViewCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    auto cover = coverImageView();
    if (!cover) return;
    // Captured weakly to avoid the cycle cell, cover, recognizer, cell.
    std::weak_ptr<View> weak = weak_from_this();
    auto tap = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& recognizer) {
        if (auto self = std::static_pointer_cast<DocumentItemTableViewCell>(weak.lock()))
            self->handleCoverImageTap(recognizer);
    });
    tap->setNumberOfTapsRequired(1);
    // Taps stay off until setWantsEditCoverIndictator(true) turns interaction on.
    cover->setUserInteractionEnabled(false);
    cover->addGestureRecognizer(tap);
}

void DocumentItemTableViewCell::handleCoverImageTap(GestureRecognizer&) {
    if (auto delegate = delegate_.lock()) delegate->handleCoverImageTap(*this);
}

void DocumentItemTableViewCell::setCoverImage(std::shared_ptr<Image> image) {
    coverImage_ = std::move(image);
    if (auto cover = coverImageView()) {
        cover->setImage(coverImage_);
        // twColorFromHexString gives a colour for any string it is given, so the dereference
        // holds.
        cover->setBackgroundColor(coverImage_ ? CompatibleColor::systemBackground()
                                              : *twColorFromHexString(kNoCoverHexColor));
    }
}

void DocumentItemTableViewCell::setICloudStatusText(std::optional<std::string> text) {
    iCloudStatusText_ = std::move(text);
    // Clearing the text removes the badge entirely, and a later text builds a new one.
    if (!iCloudStatusText_) {
        if (iCloudStatusView_) iCloudStatusView_->removeFromSuperview();
        iCloudStatusView_.reset();
        return;
    }
    auto cover = coverImageView();
    if (!cover) return;
    if (!iCloudStatusView_) {
        auto badge = std::make_shared<FITriangleLabel>();
        badge->setTranslatesAutoresizingMaskIntoConstraints(false);
        badge->setFont(Font::named("HelveticaNeue", 12).value_or(Font::systemFont(13)));
        badge->setTextColor(Color::whiteColor());
        cover->addSubview(badge);
        // The badge covers a quarter of the cover's width and half its height, pinned to its upper
        // right: on the 64 by 45 cover that is 16 by 22.5 points.
        cover->addConstraints({
            LayoutConstraint::constraintWithItem(badge, LayoutAttribute::Right, LayoutRelation::Equal, cover,
                                                 LayoutAttribute::Right, 1, 0),
            LayoutConstraint::constraintWithItem(badge, LayoutAttribute::Top, LayoutRelation::Equal, cover,
                                                 LayoutAttribute::Top, 1, 0),
            LayoutConstraint::constraintWithItem(badge, LayoutAttribute::Width, LayoutRelation::Equal, cover,
                                                 LayoutAttribute::Width, 0.25, 0),
            LayoutConstraint::constraintWithItem(badge, LayoutAttribute::Height, LayoutRelation::Equal, cover,
                                                 LayoutAttribute::Height, 0.5, 0),
        });
        iCloudStatusView_ = badge;
    }
    // Runs for both a new badge and an existing one, so repeated calls only change its text.
    iCloudStatusView_->setText(iCloudStatusText_);
}

// Both callers check for a cover first, because it is dereferenced here without a check.
void DocumentItemTableViewCell::pinToCover(const std::shared_ptr<View>& overlay) {
    auto cover = coverImageView();
    cover->addSubview(overlay);
    overlay->setFrame(cover->bounds());
    const std::map<std::string, std::shared_ptr<View>> views{{"indicator", overlay}};
    // Zero-margin formats pin the overlay's four edges to the cover.
    cover->addConstraints(LayoutConstraint::constraintsWithVisualFormat("H:|[indicator]|", 0, {}, views));
    cover->addConstraints(LayoutConstraint::constraintsWithVisualFormat("V:|[indicator]|", 0, {}, views));
}

void DocumentItemTableViewCell::setWantsPendingOpenIndicator(bool wants) {
    wantsPendingOpenIndicator_ = wants;
    // Asking twice keeps a single spinner, and one is made only when a cover exists.
    if (wants && !pendingOpenIndicatorView_ && coverImageView()) {
        auto indicator = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::White);
        indicator->setTranslatesAutoresizingMaskIntoConstraints(false);
        indicator->layer().setBackgroundColor(Color::blackColor().withAlphaComponent(0.3));
        pinToCover(indicator);
        indicator->startAnimating();
        pendingOpenIndicatorView_ = indicator;
    } else if (!wants && pendingOpenIndicatorView_) {
        pendingOpenIndicatorView_->removeFromSuperview();
        pendingOpenIndicatorView_.reset();
    }
}

namespace {

// The pencil of the edit-cover indicator ("PencilTemplate"), 20 x 20 points drawn as a
// template: a pencil lying from its point at the lower left to its eraser at
// the upper right, with its point's tip and the band before the eraser left
// open; the indicator shows it at the cover's lower right.
std::shared_ptr<Image> pencilTemplateImage() {
    // Drawn once, on first use, and shared by every cell; the scale is at least 2.
    static const std::shared_ptr<Image> image = [] {
        const double scale = std::max(2.0, Screen::main().scale());
        auto drawn = Image::render({20, 20}, scale, [](GraphicsContext& context) {
            // Along the pencil from the tip (a) and across it (n).
            const Point tip{3.5, 16.5};
            // at() turns the pencil's axes by 45 degrees: each unit along moves √0.5 right and
            // √0.5 up, so at(17, 0) lands near (15.5, 4.5).
            const double s = std::sqrt(0.5);
            auto at = [&](double along, double across) {
                return Point{tip.x + (along + across) * s, tip.y + (-along + across) * s};
            };
            // The body starts at 1.6 along, past the lead triangle that ends at 1.1, and stops at
            // 13; the eraser resumes at 14.3. These two gaps are the open tip and the open band.
            const double half = 2.6, point = 4.5, band = 13, bandWidth = 1.3, end = 17;
            Path body;  // the point and the shaft up to the band
            body.moveTo(at(1.6, 0));
            body.lineTo(at(point, -half));
            body.lineTo(at(band, -half));
            body.lineTo(at(band, half));
            body.lineTo(at(point, half));
            body.closeSubpath();
            Path eraser;
            eraser.moveTo(at(band + bandWidth, -half));
            eraser.lineTo(at(end, -half));
            eraser.lineTo(at(end, half));
            eraser.lineTo(at(band + bandWidth, half));
            eraser.closeSubpath();
            Path lead;  // the lead at the very tip
            lead.moveTo(at(0, 0));
            lead.lineTo(at(1.1, -0.7));
            lead.lineTo(at(1.1, 0.7));
            lead.closeSubpath();
            // Only the shape counts: the template mode lets the image view's tint replace the
            // black.
            context.setFillColor(Color::blackColor());
            for (const Path* path : {&body, &eraser, &lead}) context.fillPath(*path);
        });
        return drawn->imageWithRenderingMode(ImageRenderingMode::AlwaysTemplate);
    }();
    return image;
}

}  // namespace

void DocumentItemTableViewCell::setWantsEditCoverIndictator(bool wants) {
    wantsEditCoverIndictator_ = wants;
    // While a tap on the cover picks its style, the cover is read as a button
    // named by the deck it belongs to.
    if (auto cover = coverImageView()) {
        // Example: a deck titled "Spanish" gives "Change Cover of Spanish", an empty or missing
        // title gives "Change Cover", and turning the pencil off clears the label.
        std::optional<std::string> name;
        if (wants) {
            name = "Change Cover";
            if (auto title = titleLabel(); title && title->text() && !title->text()->empty())
                *name += " of " + *title->text();
        }
        cover->setAccessibilityLabel(name);
        cover->setAccessibilityTraits(wants ? AccessibilityTraitButton : AccessibilityTraitNone);
    }
    // A second request while the pencil exists only updates the label and the interaction.
    if (wants && !editCoverIndicatorView_ && coverImageView()) {
        auto pencil = pencilTemplateImage();
        auto indicator = std::make_shared<ImageView>(
            pencil ? pencil->imageWithRenderingMode(ImageRenderingMode::AlwaysTemplate) : nullptr);
        indicator->setTranslatesAutoresizingMaskIntoConstraints(false);
        indicator->setContentMode(ContentMode::BottomRight);
        indicator->setTintColor(Color::whiteColor());
        indicator->setAlpha(0.5);
        indicator->layer().setBackgroundColor(Color::blackColor().withAlphaComponent(0.3));
        pinToCover(indicator);
        editCoverIndicatorView_ = indicator;
        // It shows once the row has slid aside for its editing control: the
        // slide draws as the row's content moving, the pencil comes after.
        indicator->setHidden(true);
        std::weak_ptr<View> weakIndicator = indicator;
        // The block holds the indicator weakly and does not keep it alive itself; if it still
        // exists when the delay ends, it is unhidden.
        performAfterDelay(indicator, kEditCoverIndicatorDelay, [weakIndicator] {
            if (auto shown = weakIndicator.lock()) shown->setHidden(false);
        });
    } else if (!wants && editCoverIndicatorView_) {
        editCoverIndicatorView_->removeFromSuperview();
        editCoverIndicatorView_.reset();
    }
    // Interaction follows the flag, so the recognizer from awakeFromNib fires only while covers
    // can be changed.
    if (auto cover = coverImageView()) cover->setUserInteractionEnabled(wants);
}

void DocumentItemTableViewCell::prepareForReuse() {
    TableViewCell::prepareForReuse();
    // The iCloud badge and the pencil are left as they are until the library sets them again.
    if (auto title = titleLabel()) title->setText(std::string());
    if (auto subtitle = subtitleLabel()) subtitle->setText(std::string());
    if (auto progress = deckProgressView()) progress->setProgress(0, false);
    setCoverImage(nullptr);
    setWantsPendingOpenIndicator(false);
}

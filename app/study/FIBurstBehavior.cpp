/*
 * A dynamic behaviour that fades one view out while growing it. Each animator tick runs burstStep,
 * which lowers alpha by kAlphaStep and moves the size from startSize toward targetSize as alpha
 * falls. At zero alpha it drops the item and removes itself from its animator. The two sizes are
 * read and written under sizesLock_.
 */
#include "app/study/FIBurstBehavior.h"

#include "platform/ui/views/View.h"

FIBurstBehavior::FIBurstBehavior(std::vector<std::shared_ptr<View>> items)
    : DynamicItemBehavior(std::move(items)) {}

std::shared_ptr<FIBurstBehavior> FIBurstBehavior::initWithItem(const std::shared_ptr<View>& item) {
    std::vector<std::shared_ptr<View>> items;
    // A null item leaves the behaviour empty: no velocity or sizes are set, and burstStep returns
    // at once.
    if (item) items.push_back(item);
    auto behavior = std::make_shared<FIBurstBehavior>(std::move(items));
    if (item) {
        behavior->addLinearVelocity({1.0, 1.0}, item.get());
        const Size start = item->bounds().size;
        behavior->setStartSize(start);
        behavior->setTargetSize({start.width * kGrowth, start.height * kGrowth});
    }
    // A weak capture avoids a cycle, since the behaviour owns its action.
    std::weak_ptr<FIBurstBehavior> weak = behavior;
    behavior->setAction([weak] {
        if (auto self = weak.lock()) self->burstStep();
    });
    return behavior;
}

Size FIBurstBehavior::targetSize() const {
    std::lock_guard lock(sizesLock_);
    return targetSize_;
}

void FIBurstBehavior::setTargetSize(Size size) {
    std::lock_guard lock(sizesLock_);
    targetSize_ = size;
}

Size FIBurstBehavior::startSize() const {
    std::lock_guard lock(sizesLock_);
    return startSize_;
}

void FIBurstBehavior::setStartSize(Size size) {
    std::lock_guard lock(sizesLock_);
    startSize_ = size;
}

void FIBurstBehavior::burstStep() {
    // Holds a reference while running, since removeBehavior may release the animator's last one.
    auto keep = shared_from_this();
    if (items().empty()) return;
    auto item = items().back();
    const Size start = startSize(), target = targetSize();
    View::performWithoutAnimation([&] {
        item->setAlpha(item->alpha() - kAlphaStep);
        const double a = item->alpha();
        const Rect bounds = item->bounds();
        // With start width 100 and target width 150, alpha 0.6 gives 100 + 0.4 × 50 = 120; the
        // origin is kept.
        item->setBounds(Rect(bounds.origin, {start.width + (1 - a) * (target.width - start.width),
                                             start.height + (1 - a) * (target.height - start.height)}));
    });
    // "<=" because repeated steps can take alpha below zero.
    if (item->alpha() <= 0) {
        removeItem(item.get());
        if (auto animator = dynamicAnimator()) animator->removeBehavior(this);
    }
}

/*
 * Implements the target list and state changes shared by every recogniser. setState runs the
 * actions for each state but Possible and Failed. A pan's translation and velocity are plain
 * stored values.
 */
#include "platform/ui/input/GestureRecognizer.h"

#include <algorithm>

#include "platform/ui/views/View.h"

GestureRecognizer::GestureRecognizer(Action action) {
    addTarget(std::move(action));
}

std::uint64_t GestureRecognizer::addTarget(Action action) {
    targets_.push_back({nextTarget_, std::move(action)});
    // Identifiers start at 1 and rise by one per target; the one just stored is returned.
    return nextTarget_++;
}

void GestureRecognizer::removeTarget(std::uint64_t identifier) {
    targets_.erase(
        std::remove_if(targets_.begin(), targets_.end(), [&](const Target& t) { return t.identifier == identifier; }),
        targets_.end());
}

void GestureRecognizer::setState(GestureRecognizerState state) {
    state_ = state;
    if (state == GestureRecognizerState::Possible || state == GestureRecognizerState::Failed) return;
    // Holds the recogniser alive while actions run (when a shared_ptr owns it), and iterates a
    // copy so an action that adds or removes targets does not disturb the loop.
    auto keep = weak_from_this().lock();
    auto targets = targets_;
    for (auto& target : targets)
        if (target.action) target.action(*this);
}

Point GestureRecognizer::locationInView(const View* view) const {
    if (!view_) return location_;
    return view_->convertPointToView(location_, view);
}

// The view is ignored: the stored translation is returned for every view.
Point PanGestureRecognizer::translationInView(const View*) const {
    return translation_;
}

void PanGestureRecognizer::setTranslation(Point translation, const View*) {
    translation_ = translation;
}

Point PanGestureRecognizer::velocityInView(const View*) const {
    return velocity_;
}

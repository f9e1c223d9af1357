/*
 * Gathers blocks that a controller queues while being told of a size change, then runs them
 * together with the size change itself. The run is animated when the duration is positive and
 * immediate otherwise. transitionViewControllerToSize notifies the controller first, then runs the
 * frame change and the queued blocks.
 */
#include "platform/ui/controllers/TransitionCoordinator.h"

#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/views/View.h"

void ViewControllerTransitionCoordinator::animateAlongsideTransition(std::function<void()> alongside,
                                                                     std::function<void()> completion) {
    if (alongside) alongside_.push_back(std::move(alongside));
    if (completion) completions_.push_back(std::move(completion));
}

void ViewControllerTransitionCoordinator::run(const std::function<void()>& sizeChange) {
    // Moved out so that blocks queued during the run land in fresh vectors instead of the ones
    // being iterated.
    auto alongside = std::move(alongside_);
    auto completions = std::move(completions_);
    auto changes = [&] {
        if (sizeChange) sizeChange();
        for (auto& block : alongside) block();
    };
    // Completions are captured by value because View::animate may call finish after run has
    // returned.
    auto finish = [completions](bool) {
        for (auto& block : completions) block();
    };
    if (duration_ > 0) {
        View::animate(duration_, changes, finish);
    } else {
        View::performWithoutAnimation(changes);
        finish(true);
    }
}

void transitionViewControllerToSize(ViewController& controller, Size size, double duration) {
    // Keeps the controller alive through notification and the blocks.
    auto keep = controller.shared_from_this();
    auto coordinator = std::make_shared<ViewControllerTransitionCoordinator>(duration);
    controller.viewWillTransitionToSize(size, coordinator);
    coordinator->run([&] {
        const auto& view = controller.view();
        Rect frame = view->frame();
        // Only the size changes. For example, frame {10,20,320,480} with size 480x320 becomes
        // {10,20,480,320}.
        frame.size = size;
        view->setFrame(frame);
    });
}

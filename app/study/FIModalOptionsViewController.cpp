/*
 * Styles a modal options sheet as a floating card once its view loads, logs a missing content
 * view, and lets the accessibility Escape gesture close the sheet through the same overridable
 * close action.
 */
#include "app/study/FIModalOptionsViewController.h"

#include "app/study/RequiredOutlets.h"
#include "platform/ui/drawing/Color.h"
#include "platform/ui/tables/TableView.h"

void FIModalOptionsViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    logMissingOutlets({{"self.contentView", static_cast<bool>(contentView_)}}, runtimeClassName(typeid(*this)));
    Layer& layer = view()->layer();
    layer.setShadowColor(Color::blackColor());
    layer.setShadowOffset({0, 8});
    layer.setShadowOpacity(0.5);
    layer.setShadowRadius(10);
    layer.setCornerRadius(3);
    if (contentView_) {
        contentView_->layer().setCornerRadius(3);
        contentView_->layer().setMasksToBounds(true);
    }
}

bool FIModalOptionsViewController::accessibilityPerformEscape() {
    // Escape is declined while nothing presents the sheet or while a present or dismiss transition
    // is still running.
    if (!presentingViewController() || isBeingPresented() || isBeingDismissed()) return false;
    dismissModal();
    return true;
}

void FIModalOptionsViewController::dismissModal() {
    dismissViewController(true);
}

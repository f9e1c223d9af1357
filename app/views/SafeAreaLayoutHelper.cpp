/*
 * Reads the key window's safe-area insets and installs grouped constraints on their views.
 */
#include "app/views/SafeAreaLayoutHelper.h"

#include "platform/ui/application/Application.h"
#include "platform/ui/views/LayoutConstraint.h"
#include "platform/ui/views/Window.h"

EdgeInsets SafeAreaLayoutHelper::compatibleSafeAreaInsetsForKeyWindow() {
    auto window = Application::shared().keyWindow();
    return window ? window->safeAreaInsets() : EdgeInsets{};
}

void addConstraintsByView(
    const std::map<std::shared_ptr<View>, std::vector<std::shared_ptr<LayoutConstraint>>>& byView) {
    // Each view receives its whole vector in one call; an empty vector still makes the call.
    for (const auto& [view, constraints] : byView) view->addConstraints(constraints);
}

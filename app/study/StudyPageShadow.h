#pragma once

#include "platform/ui/animation/Layer.h"
#include "platform/ui/drawing/Color.h"
#include "platform/ui/views/View.h"

// The shadow under the pages of a multiple-choice test: black, radius 4,
// opacity 0.8.
inline void addStudyPageShadow(View& view) {
    view.layer().setShadowColor(Color::blackColor());
    view.layer().setShadowRadius(4);
    view.layer().setShadowOpacity(0.8);
}

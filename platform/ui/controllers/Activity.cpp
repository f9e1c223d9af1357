/*
 * Finishes an activity at most once; the handler is moved out before it runs, so it too runs only
 * once.
 */
#include "platform/ui/controllers/Activity.h"

void Activity::activityDidFinish(bool completed) {
    if (finished_) return;
    finished_ = true;
    completed_ = completed;
    if (DidFinishHandler handler = std::move(didFinishHandler_)) handler(*this, completed);
}

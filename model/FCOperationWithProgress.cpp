/*
 * Holds an operation's display state (identifier, title, headline, current step, error message,
 * logo path and progress) behind one mutex, with a getter and a setter for each property. Each
 * setter brackets its write with will/did change notifications for the property's key, and
 * valueForKey maps the same keys back to values for observers. The OnMainThread variants run a
 * setter on the main thread. For progress and current step, they then call the registered update
 * block with the new value.
 */
#include "model/FCOperationWithProgress.h"

#include <utility>

#include "platform/foundation/Dispatch.h"

namespace {

// An absent string becomes a default-constructed Value rather than no value, so the optional
// returned by valueForKey is filled for these keys even when the string is missing.
std::optional<Value> optionalStringValue(const std::optional<std::string>& s) {
    if (!s) return Value();
    return Value(*s);
}

}  // namespace

// Progress is published on the main thread: DispatchQueue::main().sync runs
// the block at once there and waits for the main thread everywhere else, so an
// observer never sees a value before the operation has handed it over.

void FCOperationWithProgress::setProgressOnMainThread(double progress) {
    // Capturing by reference holds because sync returns only after the block has run. The update
    // block is copied out of its field under the lock and called after that lock is released, so
    // it runs after observers of progress have been notified.
    DispatchQueue::main().sync([&] {
        setProgress(progress);
        if (auto block = didUpdateProgress()) block(progress);
    });
}

// Same order as for progress: the step is stored and notified first, then the current-step block,
// if any, gets the new value.
void FCOperationWithProgress::setCurrentStepOnMainThread(const std::optional<std::string>& currentStep) {
    DispatchQueue::main().sync([&] {
        setCurrentStep(currentStep);
        if (auto block = didUpdateCurrentStep()) block(currentStep);
    });
}

// Title, headline and error message have no update block; observers learn of them only through the
// change notifications of their setters.
void FCOperationWithProgress::setTitleOnMainThread(const std::optional<std::string>& title) {
    DispatchQueue::main().sync([&] { setTitle(title); });
}

void FCOperationWithProgress::setHeadlineOnMainThread(const std::optional<std::string>& headline) {
    DispatchQueue::main().sync([&] { setHeadline(headline); });
}

void FCOperationWithProgress::setErrorMessageOnMainThread(const std::optional<std::string>& errorMessage) {
    DispatchQueue::main().sync([&] { setErrorMessage(errorMessage); });
}

void FCOperationWithProgress::setString(std::optional<std::string>& field, const std::optional<std::string>& value,
                                        const char* key) {
    // The notifications are sent outside the lock, so an observer that reads the new value through
    // its getter takes the lock afresh instead of finding it held.
    willChangeValueForKey(key);
    {
        std::lock_guard lock(mutex_);
        field = value;
    }
    didChangeValueForKey(key);
}

std::optional<std::string> FCOperationWithProgress::identifier() const {
    std::lock_guard lock(mutex_);
    return identifier_;
}
void FCOperationWithProgress::setIdentifier(const std::optional<std::string>& identifier) {
    setString(identifier_, identifier, "identifier");
}

std::optional<std::string> FCOperationWithProgress::title() const {
    std::lock_guard lock(mutex_);
    return title_;
}
void FCOperationWithProgress::setTitle(const std::optional<std::string>& title) {
    setString(title_, title, "title");
}

std::optional<std::string> FCOperationWithProgress::headline() const {
    std::lock_guard lock(mutex_);
    return headline_;
}
void FCOperationWithProgress::setHeadline(const std::optional<std::string>& headline) {
    setString(headline_, headline, "headline");
}

std::optional<std::string> FCOperationWithProgress::currentStep() const {
    std::lock_guard lock(mutex_);
    return currentStep_;
}
void FCOperationWithProgress::setCurrentStep(const std::optional<std::string>& currentStep) {
    setString(currentStep_, currentStep, "currentStep");
}

std::optional<std::string> FCOperationWithProgress::errorMessage() const {
    std::lock_guard lock(mutex_);
    return errorMessage_;
}
void FCOperationWithProgress::setErrorMessage(const std::optional<std::string>& errorMessage) {
    setString(errorMessage_, errorMessage, "errorMessage");
}

std::optional<std::string> FCOperationWithProgress::logoPath() const {
    std::lock_guard lock(mutex_);
    return logoPath_;
}
void FCOperationWithProgress::setLogoPath(const std::optional<std::string>& logoPath) {
    setString(logoPath_, logoPath, "logoPath");
}

double FCOperationWithProgress::progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}
void FCOperationWithProgress::setProgress(double progress) {
    willChangeValueForKey("progress");
    {
        std::lock_guard lock(mutex_);
        progress_ = progress;
    }
    didChangeValueForKey("progress");
}

// Returns a copy of the block, so a caller can run it without holding the lock while another
// thread replaces it.
FCOperationWithProgress::ProgressBlock FCOperationWithProgress::didUpdateProgress() const {
    std::lock_guard lock(mutex_);
    return didUpdateProgress_;
}
void FCOperationWithProgress::setDidUpdateProgress(ProgressBlock block) {
    ProgressBlock old;  // released after the lock
    std::lock_guard lock(mutex_);
    old = std::exchange(didUpdateProgress_, std::move(block));
}

FCOperationWithProgress::CurrentStepBlock FCOperationWithProgress::didUpdateCurrentStep() const {
    std::lock_guard lock(mutex_);
    return didUpdateCurrentStep_;
}
void FCOperationWithProgress::setDidUpdateCurrentStep(CurrentStepBlock block) {
    CurrentStepBlock old;  // released after the lock
    std::lock_guard lock(mutex_);
    old = std::exchange(didUpdateCurrentStep_, std::move(block));
}

// Keys are matched exactly, and each getter takes the lock on its own, so each value is read
// consistently but two values are not read together.
std::optional<Value> FCOperationWithProgress::valueForKey(const std::string& key) const {
    if (key == "identifier") return optionalStringValue(identifier());
    if (key == "title") return optionalStringValue(title());
    if (key == "headline") return optionalStringValue(headline());
    if (key == "currentStep") return optionalStringValue(currentStep());
    if (key == "errorMessage") return optionalStringValue(errorMessage());
    if (key == "logoPath") return optionalStringValue(logoPath());
    if (key == "progress") return Value(progress());
    return Operation::valueForKey(key);
}

// The storage-location decision of the application delegate: which storage
// the deck library uses, decided on every activation and on every change of
// the cloud account.

#include "app/library/DeckLibraryConfigurator.h"
#include "app/shell/FIAppDelegate.h"
#include "app/shell/ShellLocalizedString.h"
#include "app/views/StandaloneAlertController.h"
#include "model/TWLogger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/controllers/AlertController.h"

namespace {

// The stored storage choice is read as 0, 1 or 2: 0 makes the resolver ask the user, 1 is what the
// local moves and the prompt's later button save, and 2 is what the move into the cloud saves and
// what configures cloud storage.
constexpr const char* kPreferredStorageLocationKey = "FCUserPreferredStorageLocation";
// Holds the archived identity token of the account seen at the last recorded change; comparing it
// with the current token is how an account change is detected.
constexpr const char* kUbiquityIdentityTokenKey = "FIUbiquityIdentityToken";
// The wait passed to the timer before the storage question is tried again while prompting is held
// back.
constexpr double kPromptRetryDelay = 2.0;

}  // namespace

// A 0 from here sends the resolver to the storage question.
std::int64_t FIAppDelegate::_userPreferredStorageLocation() {
    return UserDefaults::standard().integerForKey(kPreferredStorageLocationKey);
}

// The value is synchronized right away, so the choice is stored as soon as it is made.
void FIAppDelegate::_saveUserPreferredStorageLocation(std::int64_t location) {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setInteger(location, kPreferredStorageLocationKey);
    defaults.synchronize();
}

// With no current token the key is removed rather than left stale, so a later signed-out check
// reads no saved token and sees no change.
void FIAppDelegate::_saveCurrentUbiquityIdentityToken() {
    UserDefaults& defaults = UserDefaults::standard();
    if (auto token = UbiquityContainer::ubiquityIdentityToken()) {
        defaults.setObject(Value(token->archivedData()), kUbiquityIdentityTokenKey);
    } else {
        defaults.removeObjectForKey(kUbiquityIdentityTokenKey);
    }
    defaults.synchronize();
}

// An absent key, or a stored value that is not data, gives no token, which counts the same as
// having been signed out.
std::optional<UbiquityIdentityToken> FIAppDelegate::_savedUbiquityIdentityToken() {
    const Value stored = UserDefaults::standard().objectForKey(kUbiquityIdentityTokenKey);
    const Data* data = stored.asData();
    if (!data) return std::nullopt;
    return UbiquityIdentityToken::fromArchivedData(*data);
}

// Cloud storage counts as available exactly when the platform reports an identity token for the
// current account.
bool FIAppDelegate::_isCloudAvailable() {
    return UbiquityContainer::ubiquityIdentityToken().has_value();
}

// Example: no saved token and a current one (a first sign-in) gives true; both absent gives false;
// both present gives true only when they differ.
bool FIAppDelegate::_hasCloudAccountChanged() {
    const auto current = UbiquityContainer::ubiquityIdentityToken();
    const auto saved = _savedUbiquityIdentityToken();
    if (current.has_value() != saved.has_value()) return true;
    return current && *current != *saved;
}

// Only an account change while cloud storage is the choice warns the user first; the warning's OK
// then calls the same resolver, so every path ends in
// _resolveStateForUserPreferredStorageLocation.
void FIAppDelegate::_setupUserStoragePreferences() {
    const bool changed = _hasCloudAccountChanged();
    const std::int64_t location = _userPreferredStorageLocation();
    if (changed && location == 2) {
        _notifyUserOfCloudAccountChangeWithUserPreferredStorageLocation(location, changed);
    } else {
        _resolveStateForUserPreferredStorageLocation(location, changed);
    }
}

// The alert is built on the main queue, and the weak pointer lets it be dropped if the delegate is
// gone by then; location and didChange are carried into the OK action unchanged.
void FIAppDelegate::_notifyUserOfCloudAccountChangeWithUserPreferredStorageLocation(std::int64_t location,
                                                                                    bool didChange) {
    std::weak_ptr<FIAppDelegate> weak = weak_from_this();
    DispatchQueue::main().async([weak, location, didChange] {
        auto self = weak.lock();
        if (!self) return;
        auto alert = AlertController::alertControllerWithTitle(
            shellLocalized("iCloudSignoutTitle"), shellLocalized("iCloudSignoutMessage"), AlertControllerStyle::Alert);
        alert->addAction(
            AlertAction::actionWithTitle("OK", AlertActionStyle::Cancel, [weak, location, didChange](AlertAction&) {
                if (auto self = weak.lock()) self->_resolveStateForUserPreferredStorageLocation(location, didChange);
            }));
        self->presentAlert(alert);
    });
}

// Each branch only posts its work to the main queue, so the decision is taken now but the library
// is configured later.
void FIAppDelegate::_resolveStateForUserPreferredStorageLocation(std::int64_t location, bool didChange) {
    std::weak_ptr<FIAppDelegate> weak = weak_from_this();
    // Only captureless lambdas convert to the function pointer, so nothing but the weak pointer
    // crosses onto the main queue.
    auto onMain = [weak](void (*action)(FIAppDelegate&)) {
        DispatchQueue::main().async([weak, action] {
            if (auto self = weak.lock()) action(*self);
        });
    };
    // With no account, the choice is reset to 0, so the user is asked again once an account
    // appears.
    if (!_isCloudAvailable()) {
        onMain([](FIAppDelegate& self) {
            _saveUserPreferredStorageLocation(0);
            DeckLibraryConfigurator::configureForLocalStorage(self.deckLibrary());
        });
    } else if (location == 0) {
        // A choice never made means asking, whatever the account did.
        onMain([](FIAppDelegate& self) { self._promptUserForStoragePreference(); });
    } else if (location == 2) {
        onMain([](FIAppDelegate& self) { DeckLibraryConfigurator::configureForCloudStorage(self.deckLibrary()); });
    } else if (location == 1 && didChange) {
        onMain([](FIAppDelegate& self) { self._promptUserForStoragePreference(); });
    } else {
        onMain([](FIAppDelegate& self) { DeckLibraryConfigurator::configureForLocalStorage(self.deckLibrary()); });
    }
    // The same account change is not reported twice.
    if (didChange) _saveCurrentUbiquityIdentityToken();
}

// While shouldDelayPromptingForStoragePreferences_ is set, each attempt schedules one more attempt
// and returns, so the question is tried again after each kPromptRetryDelay until the flag clears.
void FIAppDelegate::_promptUserForStoragePreference() {
    std::weak_ptr<FIAppDelegate> weak = weak_from_this();
    if (shouldDelayPromptingForStoragePreferences_) {
        Timer::scheduledTimer(kPromptRetryDelay, false, [weak](Timer&) {
            if (auto self = weak.lock()) self->_promptUserForStoragePreference();
        });
        return;
    }
    // The question waits for an answer while other things go on (a deck handed
    // over at launch opens meanwhile), so it takes a window of its own instead
    // of taking the library's window's one presentation.
    auto alert = StandaloneAlertController::alertControllerWithTitle(
        shellLocalized("iCloudAvailableTitle"), shellLocalized("iCloudAvailableMessage"), AlertControllerStyle::Alert);
    // Choosing later stores 1, so later activations with the same account keep local storage
    // without asking.
    alert->addAction(AlertAction::actionWithTitle(
        shellLocalized("iCloudAvailableLaterAction"), AlertActionStyle::Default, [weak](AlertAction&) {
            auto self = weak.lock();
            if (!self) return;
            _saveUserPreferredStorageLocation(1);
            DeckLibraryConfigurator::configureForLocalStorage(self->deckLibrary());
        }));
    // switchToCloudStorage stores 2 itself and moves the local decks, so nothing else is saved
    // here.
    alert->addAction(AlertAction::actionWithTitle(shellLocalized("iCloudAvailableUseiCloudAction"),
                                                  AlertActionStyle::Default, [weak](AlertAction&) {
                                                      if (auto self = weak.lock()) self->switchToCloudStorage([] {});
                                                  }));
    alert->showInSeparateWindow();
}

void FIAppDelegate::_handleUbiquityIdentityDidChangeNotification(const Notification* /*notification*/) {
    std::weak_ptr<FIAppDelegate> weak = weak_from_this();
    auto react = [weak] {
        auto self = weak.lock();
        if (!self) return;
        TWLogDebug("iCloud status changed.");
        // The deck split view is dismissed without animation before the storage is decided again,
        // and the decision is posted to the main queue from the dismissal's completion.
        DeckLibraryConfigurator::dismissDeckSplitViewControllerWithAnimated(false, self->deckLibrary(), [weak] {
            DispatchQueue::main().async([weak] {
                if (auto self = weak.lock()) self->_setupUserStoragePreferences();
            });
        });
    };
    // The platform posts on the thread that changed the account.
    if (DispatchQueue::main().isCurrent()) {
        // Already on the main thread the reaction runs at once instead of waiting a turn of the
        // queue.
        react();
    } else {
        DispatchQueue::main().async(react);
    }
}

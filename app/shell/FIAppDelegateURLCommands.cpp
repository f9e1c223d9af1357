// The application delegate's handling of URLs: the commands of the
// "memorant" scheme, and deck and PDF files that other apps hand over.

#include <cctype>
#include <memory>

#include "app/library/DeckLibraryConfigurator.h"
#include "app/shell/FIAppDelegate.h"
#include "app/shell/FIImportFromPDFViewController.h"
#include "app/shell/ShellLocalizedString.h"
#include "documents/FCCBinaryDocumentPersistence.h"
#include "model/TWLogger.h"
#include "model/TWStringAdditions.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/controllers/AlertView.h"
#include "platform/ui/views/Window.h"

namespace {

// The scheme is compared exactly, so a URL whose scheme differs only in case is not taken as a
// command here.
constexpr const char* kURLScheme = "memorant";

// Formats the components for the log; for example {"a", "downloaddeck"} gives "(a, downloaddeck)",
// and an empty vector gives "()".
std::string joinedComponents(const std::vector<std::string>& components) {
    std::string joined = "(";
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) joined += ", ";
        joined += components[i];
    }
    return joined + ")";
}

}  // namespace

bool FIAppDelegate::applicationOpenURL(Application& /*application*/, const URL& url, const Value& /*options*/) {
    TWLogDebug("Request to open URL: %@", url.absoluteString());
    // A URL with no scheme gives nullopt, which never equals the wrapped constant, so it falls
    // through to the file-URL test.
    if (url.scheme() == std::optional<std::string>(kURLScheme)) {
        const std::vector<std::string> components = twSplitIntoURLComponents(url.absoluteString());
        // The command name sits at index 1, so anything shorter than two components cannot name a
        // command.
        if (components.size() < 2) {
            TWLogInfo("Invalid URL: %@", url.absoluteString());
            return false;
        }
        // Each handler checks the exact component count for its own command and returns its result
        // as the answer for the whole URL.
        if (components[1] == "downloaddeck") return _handleDownloadDeckCommand(components);
        if (components[1] == "addcard") return _handleAddCardToExistingDeckCommand(components);
        return true;
    }
    // A file URL that arrives while a PDF import is still held in importFromPDFcontroller() is not
    // taken; it falls through to the "Unsupported URL" log and returns false.
    if (url.isFileURL() && !importFromPDFcontroller()) {
        std::weak_ptr<FIAppDelegate> weak = weak_from_this();
        // The deck split view is dismissed first, and the import runs only in its completion; the
        // weak pointer makes the work a no-op if the delegate is gone by then.
        DeckLibraryConfigurator::dismissDeckSplitViewControllerWithAnimated(true, deckLibrary(), [weak, url] {
            auto self = weak.lock();
            if (!self) return;
            // The flashcards extension is compared as returned, with its case intact, whereas the
            // PDF test below lowercases first.
            if (url.pathExtension() == FCCBinaryDocumentPersistence::flashcardsDocumentFileExtension()) {
                self->_importFlashcardsDocumentFromInbox(url);
                return;
            }
            std::string extension = url.pathExtension();
            // Lowercasing lets "Deck.PDF" pass as "pdf"; the unsigned char cast keeps std::tolower
            // defined for bytes above 127.
            for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (extension != "pdf") return;
            // PDF decks are imported only into cloud storage; with local storage the user only
            // gets an alert with a title and "OK".
            if (!DeckLibraryConfigurator::isUsingCloudStorage(self->deckLibrary())) {
                // Refused: the copy put into the Inbox for this import goes,
                // or it would be offered again at every start.
                if (url.URLByDeletingLastPathComponent().lastPathComponent() == "Inbox")
                    FileManager::defaultManager().removeItemAtPath(url.path());
                auto alert = std::make_shared<AlertView>(shellLocalized("ImportFromPDFSignInToIcloudFirstTitle"),
                                                         std::nullopt, "OK");
                alert->show();
                return;
            }
            self->_importLegacyDeckFromPDF(url);
        });
        // True means only that the URL was accepted and the work scheduled; the outcome is
        // reported later through alerts.
        return true;
    }
    TWLogInfo("Unsupported URL: %@", url.absoluteString());
    return false;
}

bool FIAppDelegate::_handleDownloadDeckCommand(const std::vector<std::string>& components) {
    // Exactly three components are needed, with the deck's short id at index 2; extra parts are
    // rejected, not ignored.
    if (components.size() != 3) {
        TWLogInfo("Invalid download deck url components: %@", joinedComponents(components));
        return false;
    }
    TWLogDebug("Downloading deck with short id: %@", components[2]);
    DeckLibraryConfigurator::presentDownloadSharedDeckViewControllerForPublicDeckIdentifier(components[2],
                                                                                          deckLibrary());
    return true;
}

bool FIAppDelegate::_handleAddCardToExistingDeckCommand(const std::vector<std::string>& components) {
    // Exactly five components are needed; parts 2 to 4 go, in order, to addCardToDeck.
    if (components.size() != 5) {
        TWLogInfo("Invalid addcard url components: %@", joinedComponents(components));
        return false;
    }
    // A part that is not valid percent-escaped UTF-8 is taken as it stands.
    auto unescaped = [](const std::string& part) { return stringByRemovingPercentEncoding(part).value_or(part); };
    DeckLibraryConfigurator::addCardToDeck(unescaped(components[2]), unescaped(components[3]),
                                           unescaped(components[4]), deckLibrary());
    return true;
}

std::optional<std::string> FIAppDelegate::_robustPathExtensionForURL(const URL& url) {
    const std::string string = url.absoluteString();
    const auto dot = string.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    return string.substr(dot + 1);
}

void FIAppDelegate::_importFlashcardsDocumentFromInbox(const URL& url) {
    // The progress alert is shown before the move starts and has only a cancel button.
    auto alert = std::make_shared<AlertView>(shellLocalized("ImportingCardsFromFlashcardsDocumentTitle"), std::string(),
                                             shellLocalized("ImportingCardsFromFlahcardsDocumentCancel"));
    alert->show();
    // The completion holds the alert alive until the import is done and dismisses it through
    // button 0, whether the import succeeded or failed.
    importFlashcardsDocumentFromTemporaryURL(url, [alert] { alert->dismissWithClickedButtonIndex(0, true); });
}

void FIAppDelegate::_importLegacyDeckFromPDF(const URL& url) {
    // The provider and the completion capture the delegate weakly, so the controller's work never
    // keeps the delegate alive.
    std::weak_ptr<FIAppDelegate> weak = weak_from_this();
    auto controller = std::make_shared<FIImportFromPDFViewController>([weak]() -> std::optional<URL> {
        auto self = weak.lock();
        return self ? self->debugLegacyCloudContainerURL() : std::nullopt;
    });
    // While this field is set, applicationOpenURL refuses further file URLs; it is cleared only in
    // the completion below.
    importFromPDFcontroller_ = controller;
    auto alert = std::make_shared<AlertView>(shellLocalized("ImportingCardsFromPDFTitle"), std::string(),
                                             shellLocalized("ImportingCardsFromPDFCancel"));
    // As the alert's delegate, the controller sees the cancel tap and sets its cancel flag.
    alert->setDelegate(controller);
    alert->show();
    // The alert is handed to the controller after it is shown, so the controller can dismiss it
    // when the import ends.
    controller->setAlert(alert);
    // The library is read once here and reused in the completion, so both the import and the
    // opening of the deck use the same library.
    const AnyObject library = deckLibrary();
    controller->importLegacyDeckFromPDFatURL(url, library, [weak, library](const std::optional<URL>& deckURL) {
        auto self = weak.lock();
        if (!self) return;
        if (self->window_) self->window_->setTintAdjustmentMode(View::TintAdjustmentMode::Normal);
        if (deckURL) {
            DeckLibraryConfigurator::didAddDocumentAtURL(*deckURL, library);
            DeckLibraryConfigurator::openDocumentAtURL(*deckURL, true, true, library);
        }
        // The alert reference is dropped before the controller is released, which lets the next
        // file URL through at the check in applicationOpenURL.
        if (self->importFromPDFcontroller_) self->importFromPDFcontroller_->setAlert(nullptr);
        self->importFromPDFcontroller_.reset();
    });
}

void FIAppDelegate::importFlashcardsDocumentFromTemporaryURL(const URL& url, std::function<void()> completion) {
    const AnyObject library = deckLibrary();
    // The target is picked on the calling thread from the incoming file's base name and extension,
    // before the work goes to the queue.
    const std::optional<URL> target = DeckLibraryConfigurator::nextAvailableURLforNewDocumentWithBaseName(
        url.URLByDeletingPathExtension().lastPathComponent(), url.pathExtension(), library);
    std::weak_ptr<FIAppDelegate> weak = weak_from_this();
    // The serial queue runs imports one after another, so two moves never race for the same free
    // name.
    cloudContainerSerialQueue_->async([weak, url, target, library, completion = std::move(completion)] {
        std::optional<Error> failure;
        if (!target) {
            Value info = Value::dictionary();
            info.set(NSLocalizedDescriptionKey, Value(std::string("There is no place in the library for the deck.")));
            // A missing target becomes a failure carrying a readable description, so the error
            // alert below has text to show.
            failure = Error("NSCocoaErrorDomain", 4, info);
        } else {
            FileCoordinator coordinator;
            Error coordinationError;
            bool coordinated = false;
            // The source is coordinated for moving and the target for replacing; the accessor may
            // receive adjusted URLs, so the move uses the ones passed in.
            coordinator.coordinateWritingItemAtURL(
                url, FileCoordinator::WritingForMoving, *target, FileCoordinator::WritingForReplacing,
                &coordinationError, [&](const URL& source, const URL& destination) {
                    coordinated = true;
                    Error moveError;
                    if (!FileManager::defaultManager().moveItemAtPath(source.path(), destination.path(), &moveError)) {
                        TWLogWarning("Error imporing document: %@ to: %@. Error: %@", source.absoluteString(),
                                     destination.absoluteString(), moveError.description());
                        failure = moveError;
                    }
                });
            // If the accessor never ran, the coordination itself failed, and its error becomes the
            // failure.
            if (!coordinated) {
                TWLogWarning("Error imporing document: %@ to: %@. Error: %@", url.absoluteString(),
                             target->absoluteString(), coordinationError.description());
                failure = coordinationError;
            }
        }
        // A synchronous hop lets the lambda capture locals by reference; the completion runs
        // first, so the progress alert is gone before the deck opens or the error alert shows.
        DispatchQueue::main().sync([&] {
            if (completion) completion();
            auto self = weak.lock();
            if (!self) return;
            // No failure means target was set, because a missing target always sets failure above,
            // so dereferencing it here is sound.
            if (!failure) {
                TWLogDebug("Imported document: %@", target->lastPathComponent());
                DeckLibraryConfigurator::didAddDocumentAtURL(*target, library);
                DeckLibraryConfigurator::openDocumentAtURL(*target, true, true, library);
                return;
            }
            TWLogWarning("Error importing Inbox document: %@. Error: %@", url.absoluteString(),
                         failure->description());
            auto alert = std::make_shared<AlertView>(shellLocalized("ImportingCardsFromFlashcardsDocumentErrorTitle"),
                                                     failure->localizedDescription(), "OK");
            alert->show();
        });
    });
}

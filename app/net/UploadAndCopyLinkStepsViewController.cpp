/*
 * Drives the sharing wizard: a user-name prompt, then an alert that tracks an
 * FCUploadAndCopyLinkOperation on a serial background queue, then the result. The name is trimmed,
 * length-limited and kept in user defaults before the upload starts. The operation reports steps
 * and progress into the alert, leaves the link through its link block and, on completion, hands
 * its error message back to the main queue for showResult. finish() copies and opens a valid link
 * and then calls didFinishHandler, which also runs when the user cancels at the prompt.
 */
#include "app/net/UploadAndCopyLinkStepsViewController.h"

#include <set>

#include "app/net/FCUploadAndCopyLinkOperation.h"
#include "documents/FIFlashcardsDocument.h"
#include "model/FCDeck.h"
#include "model/TWStringAdditions.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FatalError.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/StringUtils.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ServiceHost.h"
#include "platform/ui/application/Application.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/input/Pasteboard.h"

namespace {

std::string text(const std::string& key, const std::string& english) {
    return Bundle::main().localizedString(key, english, "Localizable");
}

}  // namespace

UploadAndCopyLinkStepsViewController::UploadAndCopyLinkStepsViewController()
    : backgroundQueue_(OperationQueue::create(kQueueName)) {
    // A limit of one makes the queue serial, so at most one upload runs at a time.
    backgroundQueue_->setMaxConcurrentOperationCount(1);
}

std::optional<std::string> UploadAndCopyLinkStepsViewController::sharedLink() const {
    // The link is written from the operation's thread through its link block and read on the main
    // thread, hence the lock.
    std::lock_guard lock(linkMutex_);
    return sharedLink_;
}

void UploadAndCopyLinkStepsViewController::setSharedLink(std::optional<std::string> link) {
    std::lock_guard lock(linkMutex_);
    sharedLink_ = std::move(link);
}

std::optional<URL> UploadAndCopyLinkStepsViewController::validSharedLinkURL() const {
    const std::optional<std::string> link = sharedLink();
    // A link that does not parse as a URL counts as no link, so showResult reports failure.
    return link ? URL::URLWithString(*link) : std::nullopt;
}

std::string UploadAndCopyLinkStepsViewController::userNameFromText(const std::string& rawText) {
    const std::vector<std::string> characters = composedCharacterSequences(twStringByTrimming(rawText));
    std::string name;
    // Limits by composed character sequences rather than bytes, so a letter with an accent or an
    // emoji is never cut in half; "  Ana  " gives "Ana".
    for (std::size_t i = 0; i < characters.size() && i < kMaximumUserNameLength; ++i) name += characters[i];
    return name;
}

std::optional<std::string> UploadAndCopyLinkStepsViewController::storedUserName() {
    const std::optional<std::string> stored = UserDefaults::standard().stringForKey(kSharingUserNameDefault);
    if (!stored) return std::nullopt;
    std::string name = userNameFromText(*stored);
    // A stored name that trims to nothing counts as no name, so the field starts empty and the
    // generic author name is not sent.
    if (name.empty()) return std::nullopt;
    return name;
}

void UploadAndCopyLinkStepsViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // The prompt is shown each time the view appears.
    showUserNamePrompt();
}

void UploadAndCopyLinkStepsViewController::showUserNamePrompt() {
    const std::string title = text("UploadActivityPickUsernameTitle", "Pick a username for sharing:");
    auto alert = AlertController::alertControllerWithTitle(
        title,
        text("UploadActivityPickUsernameText", "The deck will be uploaded to " + serviceDomainName() +
                                                   " and you will receive a private link for you to share that is "
                                                   "valid for 30 days."),
        AlertControllerStyle::Alert);
    // The field shows no placeholder; a screen reader reads it by what the
    // alert asks for.
    alert->addTextFieldWithConfigurationHandler([title](TextField& field) {
        field.setAccessibilityLabel(title);
        field.setText(storedUserName());
    });
    std::weak_ptr<UploadAndCopyLinkStepsViewController> weak =
        std::static_pointer_cast<UploadAndCopyLinkStepsViewController>(shared_from_this());
    std::weak_ptr<AlertController> weakAlert = alert;
    alert->addAction(AlertAction::actionWithTitle(
        text("UploadActivityNext", "Next"), AlertActionStyle::Default, [weak, weakAlert](AlertAction&) {
            auto self = weak.lock();
            if (!self) return;
            std::string name;
            if (auto shown = weakAlert.lock(); shown && !shown->textFields().empty())
                name = userNameFromText(shown->textFields().front()->text().value_or(""));
            // An empty name re-presents the same prompt instead of starting the upload.
            if (name.empty()) {
                self->showUserNamePrompt();
                return;
            }
            UserDefaults::standard().setObject(Value(name), kSharingUserNameDefault);
            self->startUpload();
        }));
    alert->addAction(AlertAction::actionWithTitle(text("Cancel", "Cancel"), AlertActionStyle::Cancel,
                                                  [weak](AlertAction&) {
                                                      auto self = weak.lock();
                                                      // Cancelling at the prompt ends the wizard without
                                                      // any upload.
                                                      if (self && self->didFinishHandler) self->didFinishHandler();
                                                  }));
    presentViewController(alert, true);
}

void UploadAndCopyLinkStepsViewController::startUpload() {
    auto alert = AlertController::alertControllerWithTitle(text("UploadActivityUploadingDeck", "Uploading deck…"),
                                                           std::string(), AlertControllerStyle::Alert);
    std::weak_ptr<UploadAndCopyLinkStepsViewController> weak =
        std::static_pointer_cast<UploadAndCopyLinkStepsViewController>(shared_from_this());
    alert->addAction(AlertAction::actionWithTitle(text("Cancel", "Cancel"), AlertActionStyle::Cancel,
                                                  [weak](AlertAction&) {
                                                      if (auto self = weak.lock()) self->cancelUpload();
                                                  }));
    // Only the first call creates an operation; later calls just present the new alert.
    if (!isUploading_) {
        isUploading_ = true;
        // Without a document the wizard stops the process here rather than uploading nothing.
        if (!document_) fatalError("The upload wizard needs a document");
        auto operation = FCUploadAndCopyLinkOperation::create();
        operation->setDocument(document_);
        operation->setIdentifier(std::string("UploadAndCopyLinkOperation"));
        operation->setIOSUserNameForSharing(storedUserName());
        std::set<std::string> names;
        if (auto deck = document_->deck())
            for (const std::string& name : deck->listNamesOfAllImagesUsedInDeck()) names.insert(name);
        operation->setCardImageNames(std::move(names));
        operation->setDidUpdateCurrentStep([alert](const std::optional<std::string>& step) { alert->setTitle(step); });
        operation->setDidUpdateProgress(
            [alert](double progress) { alert->setMessage(stringWithFormat("%.0f%%", progress * 100)); });
        operation->setOnCurrentQueueDidFinishUploadWithLink([weak](const std::string& link) {
            if (auto self = weak.lock()) self->setSharedLink(link);
        });
        std::weak_ptr<FCUploadAndCopyLinkOperation> weakOperation = operation;
        std::weak_ptr<AlertController> weakAlert = alert;
        // Weak references avoid a cycle, since the operation owns this block and the block would
        // otherwise own the operation, the alert and the controller.
        operation->setCompletionBlock([weak, weakOperation, weakAlert] {
            // Read here, where the operation is surely alive; shown on the main queue.
            std::optional<std::string> message;
            if (auto finished = weakOperation.lock()) message = finished->errorMessage();
            DispatchQueue::main().async([weak, weakAlert, message] {
                auto self = weak.lock();
                if (!self) return;
                self->operationErrorMessage_ = message;
                if (auto shown = weakAlert.lock()) self->showResult(*shown);
            });
        });
        backgroundQueue_->addOperation(operation);
    }
    presentViewController(alert, true);
}

void UploadAndCopyLinkStepsViewController::showResult(AlertController& alert) {
    // After a user cancel no result is shown, because cancelUpload has already finished the
    // wizard.
    if (wasCanceled_) return;
    if (validSharedLinkURL()) {
        alert.setTitle(text("UploadActivityUploadSuccessful", "Upload successful!"));
        alert.setMessage(
            text("UploadActivityLinkValidFor", "The link is valid for 30 days and has been copied to the clipboard."));
        std::weak_ptr<UploadAndCopyLinkStepsViewController> weak =
            std::static_pointer_cast<UploadAndCopyLinkStepsViewController>(shared_from_this());
        // On success the only new action is "Show Shared Deck", which runs finish() to copy and
        // open the link.
        alert.addAction(AlertAction::actionWithTitle(text("UploadActivityShowSharedDeck", "Show Shared Deck"),
                                                     AlertActionStyle::Default, [weak](AlertAction&) {
                                                         if (auto self = weak.lock()) self->finish();
                                                     }));
        return;
    }
    alert.setTitle(text("UploadActivityError", "Upload failed"));
    // The operation's own message is preferred; the generic text covers a failure that recorded
    // none.
    alert.setMessage(operationErrorMessage_ ? *operationErrorMessage_
                                            : FCUploadAndCopyLinkOperation::genericErrorMessage());
}

void UploadAndCopyLinkStepsViewController::cancelUpload() {
    // Set before cancelling, so a completion block that still arrives finds the flag and shows
    // nothing.
    wasCanceled_ = true;
    backgroundQueue_->cancelAllOperations();
    // A link that already arrived is still copied and opened, even after a cancel.
    finish();
}

void UploadAndCopyLinkStepsViewController::finish() {
    if (const std::optional<URL> url = validSharedLinkURL()) {
        // The link is copied before the URL is opened, then didFinishHandler closes the wizard in
        // every case.
        Pasteboard::generalPasteboard().setString(sharedLink());
        Application::shared().openURL(*url);
    }
    if (didFinishHandler) didFinishHandler();
}

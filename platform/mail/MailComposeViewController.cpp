/*
 * A mail composer that never sends: atomic flags and a mutex-guarded outbox path decide what
 * canSendMail and make answer, and the app fills each composer's fields before presenting it. On
 * its first appearance with an outbox set, the composer writes its mail into a new folder of that
 * outbox, then shows an alert saying where it went or why it failed. That alert's "OK" reports
 * Saved or Failed to the delegate through finishWithResult.
 */
#include "platform/mail/MailComposeViewController.h"

#include <atomic>
#include <mutex>

#include "platform/foundation/Date.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringUtils.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/drawing/Color.h"
#include "platform/ui/views/View.h"

namespace {
std::atomic<bool> gCanSendMail{false};
std::atomic<bool> gComposerAvailable{true};

// Function-local statics are created on first use, so the mutex and the outbox slot exist before
// any caller locks or reads them.
std::mutex& outboxMutex() {
    static std::mutex m;
    return m;
}
std::optional<std::string>& outboxSlot() {
    static std::optional<std::string> outbox;
    return outbox;
}

// An attachment's name as a file of the mail's folder: no folders, no
// hidden or empty names.
std::string attachmentFileName(const std::string& name, std::size_t index) {
    // Only the last component is kept, so a name carrying folders cannot write outside the mail's
    // folder.
    std::string file = lastPathComponent(name);
    // "message.txt" is replaced because recordInOutbox writes the message under that name, and an
    // attachment of that name would overwrite it. For example, an empty name at index 0 becomes
    // "attachment-1", and ".hidden" at index 2 becomes "attachment-3".
    if (file.empty() || file == "." || file == ".." || file == "message.txt" || file[0] == '.')
        file = "attachment-" + std::to_string(index + 1);
    return file;
}
}  // namespace

bool MailComposeViewController::canSendMail() {
    // The test flag alone is enough, even with no outbox named.
    return gCanSendMail.load() || outboxDirectory().has_value();
}

void MailComposeViewController::setOutboxDirectory(std::optional<std::string> path) {
    std::lock_guard lock(outboxMutex());
    outboxSlot() = std::move(path);
}

std::optional<std::string> MailComposeViewController::outboxDirectory() {
    std::lock_guard lock(outboxMutex());
    // A copy is returned under the lock, so the caller keeps a stable value while another thread
    // changes the slot.
    return outboxSlot();
}

void MailComposeViewController::setCanSendMail(bool canSend) {
    gCanSendMail = canSend;
}

std::shared_ptr<MailComposeViewController> MailComposeViewController::make() {
    if (!gComposerAvailable.load()) return nullptr;
    return std::make_shared<MailComposeViewController>();
}

void MailComposeViewController::setComposerAvailable(bool available) {
    gComposerAvailable = available;
}

void MailComposeViewController::addAttachmentData(Data data, std::string mimeType, std::string fileName) {
    attachments_.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
}

void MailComposeViewController::finishWithResult(MailComposeResult result, const std::optional<Error>& error) {
    // The delegate's dismissal may let go of the last other reference.
    auto keepAlive = shared_from_this();
    // With the delegate already gone, the result is dropped and nothing else happens.
    if (auto delegate = delegate_.lock()) delegate->mailComposeControllerDidFinish(*this, result, error);
}

std::optional<std::string> MailComposeViewController::recordInOutbox(const std::string& outbox, Error* error) const {
    // The error is cleared first, so on success the caller never sees one left from before.
    Error::clear(error);
    FileManager& files = FileManager::defaultManager();
    if (!files.createDirectoryAtPath(outbox, true, error)) return std::nullopt;
    const std::string stamp = DateFormatter("yyyy-MM-dd HH.mm.ss").stringFromDate(Date::now());
    std::string folder = stringByAppendingPathComponent(outbox, stamp);
    // A folder already named for the same second gets " 2", then " 3" and so on, until a free name
    // is found.
    for (int n = 2; files.fileExistsAtPath(folder); ++n)
        folder = stringByAppendingPathComponent(outbox, stamp + " " + std::to_string(n));
    if (!files.createDirectoryAtPath(folder, false, error)) return std::nullopt;
    std::string message = "To: " + componentsJoinedByString(toRecipients_, ", ") + "\nSubject: " + subject_ +
                          "\nContent-Type: " + (bodyIsHTML_ ? "text/html" : "text/plain") + "\n";
    for (std::size_t i = 0; i < attachments_.size(); ++i)
        message += "Attachment: " + attachmentFileName(attachments_[i].fileName, i) + " (" +
                   attachments_[i].mimeType + ")\n";
    message += "\n" + messageBody_;
    // On any failure the error is whatever FileManager left in it, and files already written in
    // the folder are not removed.
    if (!files.createFileAtPath(stringByAppendingPathComponent(folder, "message.txt"), dataFromString(message), error))
        return std::nullopt;
    for (std::size_t i = 0; i < attachments_.size(); ++i) {
        const std::string path = stringByAppendingPathComponent(folder, attachmentFileName(attachments_[i].fileName, i));
        if (!files.createFileAtPath(path, attachments_[i].data, error)) return std::nullopt;
    }
    return folder;
}

void MailComposeViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->setBackgroundColor(Color::systemBackgroundColor());
}

void MailComposeViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    const auto outbox = outboxDirectory();
    // recorded_ makes only the first appearance record the mail; later appearances present
    // nothing.
    if (!outbox || recorded_) return;
    recorded_ = true;
    Error error;
    const auto folder = recordInOutbox(*outbox, &error);
    const std::string to = componentsJoinedByString(toRecipients_, ", ");
    auto alert = AlertController::alertControllerWithTitle(
        folder ? "Mail Saved" : "Mail Not Saved",
        folder ? "No mail is sent from this computer: the mail to " + to +
                     " was saved in the folder Library/Mail of Memorant's data, as \u201c" +
                     lastPathComponent(*folder) + "\u201d."
               : "The mail to " + to + " could not be saved: " + error.localizedDescription(),
        AlertControllerStyle::Alert);
    // The action holds a weak pointer, so the alert does not keep the composer alive. The result
    // and the error are copied in because the local error ends with this call.
    std::weak_ptr<ViewController> weak = weak_from_this();
    const bool saved = folder.has_value();
    auto failure = error;
    alert->addAction(AlertAction::actionWithTitle("OK", AlertActionStyle::Default, [weak, saved, failure](AlertAction&) {
        auto self = std::static_pointer_cast<MailComposeViewController>(weak.lock());
        if (!self) return;
        if (saved)
            self->finishWithResult(MailComposeResult::Saved);
        else
            self->finishWithResult(MailComposeResult::Failed, failure);
    }));
    presentViewController(alert, true);
}

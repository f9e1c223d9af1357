/*
 * Holds a process-wide browse root behind a mutex and builds each picker as a navigation stack
 * whose first list comes from that root. Picks and cancels go through finish, which dismisses the
 * picker and tells the delegate once it is gone.
 */
#include "platform/pickers/DocumentPickerViewController.h"

#include <mutex>

#include "platform/pickers/DocumentBrowserFolderViewController.h"
#include "platform/pickers/UserFolders.h"

namespace {

std::mutex& rootMutex() {
    static std::mutex mutex;
    return mutex;
}
std::optional<std::string>& rootFolder() {
    static std::optional<std::string> folder;
    return folder;
}

}  // namespace

void DocumentPickerViewController::setBrowseRootFolder(std::optional<std::string> folder) {
    std::lock_guard lock(rootMutex());
    rootFolder() = std::move(folder);
}

std::optional<std::string> DocumentPickerViewController::browseRootFolder() {
    {
        std::lock_guard lock(rootMutex());
        // A set root wins; otherwise the documents folder is asked on every call and may be
        // nullopt.
        if (rootFolder()) return rootFolder();
    }
    return UserFolders::documentsFolder();
}

DocumentPickerViewController::DocumentPickerViewController(std::vector<std::string> documentTypes,
                                                           DocumentPickerMode mode)
    : NavigationController(DocumentBrowserFolderViewController::makeRoot(browseRootFolder(), documentTypes)),
      documentTypes_(std::move(documentTypes)),
      mode_(mode) {}

bool DocumentPickerViewController::finish(
    std::function<void(DocumentPickerDelegate&, DocumentPickerViewController&)> tell) {
    // Nothing happens unless the picker is presented and not already leaving, so only the first
    // pick or cancel reaches the delegate.
    if (!presentingViewController() || isBeingDismissed()) return false;
    auto self = std::static_pointer_cast<DocumentPickerViewController>(shared_from_this());
    dismissViewController(true, [self, tell = std::move(tell)] {
        // The delegate is looked up after the dismissal; if it is gone by then, nobody is told.
        if (auto delegate = self->delegate()) tell(*delegate, *self);
    });
    return true;
}

bool DocumentPickerViewController::userDidPickDocumentAtURL(const URL& url) {
    return finish([url](DocumentPickerDelegate& delegate, DocumentPickerViewController& picker) {
        delegate.documentPickerDidPickDocumentAtURL(picker, url);
    });
}

bool DocumentPickerViewController::userDidCancel() {
    return finish([](DocumentPickerDelegate& delegate, DocumentPickerViewController& picker) {
        delegate.documentPickerWasCancelled(picker);
    });
}

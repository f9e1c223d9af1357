/*
 * Runs one PDF import off the main thread and reports back on it. importLegacyDeckFromPDFatURL
 * captures a strong pointer to the controller, so the controller lives until the import ends even
 * if its caller drops it. _importOnQueue does the file work on the global queue and calls
 * _moveDeckIntoLibrary, which asks the main thread synchronously for the target before it moves
 * the package; _finishImport then runs on the main thread. The progress alert is shared across
 * threads under a mutex, the cancel flag is an atomic, and the extractor is a replaceable function
 * that defaults to the attachment controller.
 */
#include "app/shell/FIImportFromPDFViewController.h"

#include "app/library/DeckLibraryConfigurator.h"
#include "app/shell/FCPDFAttachmentController.h"
#include "app/shell/ShellLocalizedString.h"
#include "documents/FCCDeckDocumentPersistence.h"
#include "documents/FILegacyDeckDocument.h"
#include "model/FCCUniqueId.h"
#include "model/TWLogger.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringUtils.h"
#include "platform/foundation/UUID.h"

namespace {

constexpr const char* kLegacyDecksFolderName = "decks";
constexpr const char* kInboxFolderName = "Inbox";

// This is the default extractor, used at construction and whenever an empty extractor is set.
bool extractWithAttachmentController(const URL& pdfURL, const URL& outputURL, Error* error) {
    return FCPDFAttachmentController().extractFileFromPDFatURL(pdfURL, outputURL, error);
}

}  // namespace

FIImportFromPDFViewController::FIImportFromPDFViewController(LegacyCloudContainerURLProvider legacyCloudContainerURL)
    : legacyCloudContainerURL_(std::move(legacyCloudContainerURL)), extractor_(extractWithAttachmentController) {}

std::shared_ptr<AlertView> FIImportFromPDFViewController::alert() const {
    std::lock_guard lock(alertMutex_);
    return alert_;
}

void FIImportFromPDFViewController::setAlert(std::shared_ptr<AlertView> alert) {
    std::lock_guard lock(alertMutex_);
    alert_ = std::move(alert);
}

void FIImportFromPDFViewController::setEmbeddedFileExtractor(
    FCExtractDeckFromPDFOperation::EmbeddedFileExtractor extractor) {
    // Passing an empty function restores the default rather than leaving the controller with no
    // extractor.
    extractor_ = extractor ? std::move(extractor) : extractWithAttachmentController;
}

void FIImportFromPDFViewController::alertViewClickedButtonAtIndex(AlertView& alertView, std::int64_t buttonIndex) {
    // Only the cancel button sets the flag, and nothing here ever clears it, so one cancel holds
    // for the rest of the controller's single import.
    if (buttonIndex == alertView.cancelButtonIndex()) wasCanceled_.store(true);
}

void FIImportFromPDFViewController::importLegacyDeckFromPDFatURL(const URL& pdfURL, const AnyObject& deckLibrary,
                                                                 Completion completion) {
    // shared_from_this requires the controller to be owned by a shared_ptr, as the application
    // delegate's make_shared provides.
    auto self = std::static_pointer_cast<FIImportFromPDFViewController>(shared_from_this());
    DispatchQueue::global().async([self, pdfURL, deckLibrary, completion = std::move(completion)] {
        Failure failure = Failure::None;
        const std::optional<URL> deckURL = self->_importOnQueue(pdfURL, deckLibrary, &failure);
        // The main-thread hop is synchronous, so capturing deckURL and failure by reference stays
        // valid until _finishImport returns.
        DispatchQueue::main().sync([&] { self->_finishImport(deckURL, failure, completion); });
    });
}

std::optional<URL> FIImportFromPDFViewController::_importOnQueue(const URL& pdfURL, const AnyObject& deckLibrary,
                                                                 Failure* failure) {
    auto& fm = FileManager::defaultManager();
    std::optional<URL> deckURL;
    // A fresh UUID folder keeps the files of one import apart from those of any other.
    const std::string workingPath =
        stringByAppendingPathComponent(AppContainer::temporaryDirectory(), UUID().UUIDString());
    Error folderError;
    if (!fm.createDirectoryAtPath(workingPath, true, &folderError)) {
        TWLogWarning("Error creating temporary folder: %@ Error: %@", workingPath, folderError);
        *failure = Failure::General;
    } else {
        FCExtractDeckFromPDFOperation operation(extractor_);
        Error extractError;
        const std::optional<URL> packageURL = operation.extractDeckDocumentEmbeddedInPDFatPath(
            pdfURL.path(), URL::fileURLWithPath(workingPath, true), &extractError);
        if (!packageURL) {
            TWLogWarning("Error extracting deck document from PDF: %@ Error: %@", pdfURL, extractError);
            *failure = Failure::InvalidPDF;
        } else if (!wasCanceled()) {
            deckURL = _moveDeckIntoLibrary(*packageURL, deckLibrary);
            if (!deckURL) *failure = Failure::General;
        }
    }

    // Nothing of the PDF stays behind: the working folder goes in every case,
    // and a PDF the system put into the Inbox for this import goes too.
    fm.removeItemAtPath(workingPath);
    // Only the parent folder's name is compared, so a PDF opened from anywhere else is left in
    // place.
    if (pdfURL.URLByDeletingLastPathComponent().lastPathComponent() == kInboxFolderName)
        fm.removeItemAtPath(pdfURL.path());
    return deckURL;
}

std::optional<URL> FIImportFromPDFViewController::_moveDeckIntoLibrary(const URL& packageURL,
                                                                       const AnyObject& deckLibrary) {
    // A new unique id names the deck, so its target does not take the name of an existing deck.
    const std::string identifier = FCCUniqueId::makeUniqueId();
    // The target is looked up on the main thread because it asks the library; this thread waits
    // for the result.
    const std::optional<URL> target = DispatchQueue::main().syncResult(
        [&] { return _legacyDeckTargetURLWithDeckIdentifier(identifier, deckLibrary); });
    if (!target) {
        TWLogWarning("No place in the library for the deck from PDF: %@", identifier);
        return std::nullopt;
    }

    bool moved = false;
    Error error;
    FileCoordinator().coordinateWritingItemAtURL(
        packageURL, FileCoordinator::WritingForMoving, *target, FileCoordinator::WritingForReplacing, &error,
        [&](const URL& source, const URL& destination) {
            auto& fm = FileManager::defaultManager();
            // The legacy container's "decks" folder may not be there yet.
            const std::string folder = destination.URLByDeletingLastPathComponent().path();
            // The && stops at a failed folder creation, so error holds whichever step failed and
            // no move is attempted.
            moved = fm.createDirectoryAtPath(folder, true, &error) &&
                    fm.moveItemAtPath(source.path(), destination.path(), &error);
        });
    // moved also stays false when the accessor never ran, and error then holds the coordination's
    // error.
    if (!moved) {
        TWLogWarning("Error moving deck from: %@ to: %@ Error: %@", packageURL, *target, error);
        return std::nullopt;
    }
    Error previewError;
    // A failed preview rebuild is only logged; the moved deck is still returned and opened.
    if (!_rebuildPreviewForDeckAtURL(*target, &previewError))
        TWLogWarning("Error rebuilding deck preview for: %@. Error: %@", *target, previewError);
    return target;
}

void FIImportFromPDFViewController::_finishImport(const std::optional<URL>& deckURL, Failure failure,
                                                  const Completion& completion) {
    // The progress alert is dismissed without animation before any error alert is shown.
    if (auto progress = alert()) progress->dismissWithClickedButtonIndex(0, false);
    if (!deckURL && !wasCanceled()) {
        // Every failure other than InvalidPDF, including General, gets the general title and text.
        const bool invalidPDF = failure == Failure::InvalidPDF;
        auto errorAlert = std::make_shared<AlertView>(
            shellLocalized(invalidPDF ? "ImportFromPDFInvalidPDFErrorTitle" : "ImportFromPDFGeneralErrorTitle"),
            shellLocalized(invalidPDF ? "ImportFromPDFInvalidPDFErrorText" : "ImportFromPDFGeneralErrorText"), "OK");
        errorAlert->show();
    }
    // The completion runs on every path, cancel included, so the caller can always release the
    // controller.
    if (completion) completion(deckURL);
}

std::optional<URL> FIImportFromPDFViewController::_legacyDeckTargetURLWithDeckIdentifier(
    const std::string& identifier, const AnyObject& deckLibrary) const {
    const std::string extension = FILegacyDeckDocument::legacyDeckDocumentPathExtension();
    // The cloud target is built without checking whether it exists; the move coordinates it for
    // replacing.
    if (DeckLibraryConfigurator::isUsingCloudStorage(deckLibrary)) {
        // Without the container the deck has no place that syncs: better no
        // import than a deck lost in some other folder.
        const std::optional<URL> container = legacyCloudContainerURL_ ? legacyCloudContainerURL_() : std::nullopt;
        if (!container) return std::nullopt;
        return container->URLByAppendingPathComponent(kLegacyDecksFolderName, true)
            .URLByAppendingPathComponent(identifier, true)
            .URLByAppendingPathExtension(extension);
    }
    // With local storage the library supplies the next free URL for the identifier and the legacy
    // extension.
    return DeckLibraryConfigurator::nextAvailableURLforNewDocumentWithBaseName(identifier, extension, deckLibrary);
}

bool FIImportFromPDFViewController::_rebuildPreviewForDeckAtURL(const URL& deckURL, Error* error) {
    // Clearing first means a successful rebuild leaves no earlier error in the caller's slot.
    Error::clear(error);
    const URL previewURL = FCCDeckDocumentPersistence::previewFileURLforDeckURL(deckURL);
    bool written = false;
    Error coordinationError;
    FileCoordinator().coordinateWritingItemAtURL(
        previewURL, FileCoordinator::WritingNone, &coordinationError, [&](const URL& newURL) {
            const std::optional<Data> data =
                FCCDeckDocumentPersistence::rebuildMinimalPreviewDataForDeckAtURL(deckURL, error);
            // written stays false if the build returns no data; in that case error holds the
            // build's error, otherwise the write's.
            written = data && writeDataAtomically(*data, newURL.path(), error);
        });
    // A coordination error replaces whatever the accessor reported.
    if (coordinationError) Error::set(error, coordinationError);
    return written;
}

/*
 * Extracts a deck package carried inside a PDF in two steps. The injected extractor writes the
 * PDF's embedded file as extracted.zip in the working folder. That zip is then unpacked into a new
 * UUID-named folder beside it, whose top-level directory with the deck extension is returned.
 * Extractor errors pass through unchanged, while unpacking failures and a missing package become
 * one generic error.
 */
#include "app/shell/FCExtractDeckFromPDFOperation.h"

#include "documents/FCCDeckDocumentPersistence.h"
#include "documents/zip/SSZipArchive.h"
#include "model/TWErrorAdditions.h"
#include "model/TWLogger.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringUtils.h"
#include "platform/foundation/UUID.h"

FCExtractDeckFromPDFOperation::FCExtractDeckFromPDFOperation(EmbeddedFileExtractor extractor)
    : extractor_(std::move(extractor)) {}

std::optional<URL> FCExtractDeckFromPDFOperation::extractDeckDocumentEmbeddedInPDFatPath(const std::string& pdfPath,
                                                                                         const URL& workingDirectoryURL,
                                                                                         Error* error) {
    // Cleared first so a caller never sees a stale error after a success.
    Error::clear(error);
    const URL zipURL = workingDirectoryURL.URLByAppendingPathComponent("extracted.zip");
    // With no extractor set, this returns nullopt and leaves the cleared error as it is.
    if (!extractor_ || !extractor_(URL::fileURLWithPath(pdfPath), zipURL, error)) return std::nullopt;

    if (auto documentURL = _unzipAndLocateDocumentFromZipFileAtURL(zipURL)) {
        TWLogDebug("Extracted embedded doument from PDF: %@", pdfPath);
        return documentURL;
    }
    // Any failure after extraction, including an archive without a package, reports code -1 in
    // kErrorDomain. The specific cause goes only to the log.
    Error::set(error, twErrorWithDomain(kErrorDomain, -1, "Document could not be extracted from ZIP file."));
    return std::nullopt;
}

std::optional<URL> FCExtractDeckFromPDFOperation::_unzipAndLocateDocumentFromZipFileAtURL(const URL& zipURL) {
    auto& fm = FileManager::defaultManager();
    // A folder of its own, so that nothing left in the working folder by an
    // earlier run can pass for this archive's contents.
    const std::string folder =
        stringByAppendingPathComponent(stringByDeletingLastPathComponent(zipURL.path()), UUID().UUIDString());
    Error unzipError;
    // Created without intermediate folders; the parent is the working folder, which the extractor
    // has just written the zip into.
    if (!fm.createDirectoryAtPath(folder, false, &unzipError) ||
        !SSZipArchive::unzipFileAtPath(zipURL.path(), folder, true, std::nullopt, &unzipError)) {
        TWLogWarning("Error unpacking deck archive: %@ Error: %@", zipURL.path(), unzipError);
        return std::nullopt;
    }
    auto names = fm.contentsOfDirectoryAtPath(folder);
    if (!names) return std::nullopt;
    for (const auto& name : *names) {
        // Only top-level entries are checked, so a package inside a sub-folder of the archive is
        // not found.
        if (pathExtension(name) != FCCDeckDocumentPersistence::defaultPathExtension()) continue;
        const std::string path = stringByAppendingPathComponent(folder, name);
        bool isDirectory = false;
        // A package is a folder; a plain file of that name is no deck.
        if (fm.fileExistsAtPath(path, &isDirectory) && isDirectory) return URL::fileURLWithPath(path, true);
    }
    TWLogWarning("No deck package in archive: %@", zipURL.path());
    return std::nullopt;
}

/*
 * Runs background reads of document details: a provider hands out a number for each document, and
 * two operation types read either a document's metadata or its contents under file coordination.
 * Each operation takes three blocks (read, should-read, did-read). Its main returns early when it
 * is cancelled or when the should-read block declines, hands a non-null read result to the
 * did-read block, and drops all three blocks on every path out. The provider prefers the system's
 * document identifier and otherwise gives each URL its own decreasing number under a semaphore.
 * All logging goes to the shared logger under this file's log name.
 */
#include "app/storage/DocumentDetailsCache.h"

#include "model/TWLogger.h"
#include "platform/cloud/PromisedItems.h"
#include "platform/foundation/FatalError.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/URLResourceValues.h"

namespace {

constexpr const char* kLogFile = "DocumentDetailsCache";

void logLine(const std::string& message, std::uint32_t level, const char* function, int line) {
    // The source line number is passed to the logger as a Value.
    TWLogger::sharedInstance().log(message, level, kLogFile, function, Value(line));
}

std::string errorText(const Error& error) {
    return error.description();
}

}  // namespace

namespace document_details_cache_detail {

void missingBlocks(std::source_location where) {
    // The fatal error reports the caller's source location rather than this line.
    fatalError("loadDetails, loadMetadataOnlyDeteails and didLoadDetails blocks are required.", where);
}

void logDebug(const std::string& message, const char* function, int line) {
    logLine(message, TWLogger::LevelDebug, function, line);
}

}  // namespace document_details_cache_detail

// --- DocumentIdentifierProvider ---

DocumentIdentifierProvider::DocumentIdentifierProvider() : lock_(1) {}

std::int64_t DocumentIdentifierProvider::identifier(const URL& url) {
    auto value = PromisedItems::promisedItemResourceValueForKey(url, URLDocumentIdentifierKey);
    // A system-provided integer identifier wins, and no entry is made in the map.
    if (value && value->isInteger()) return value->integerValue();

    // The lock is a semaphore created with a count of 1, so only one caller at a time reads and
    // updates the map and the counter.
    lock_.wait();
    std::int64_t identifier;
    // try_emplace inserts only for a URL not yet seen, so the counter moves only then: if it holds
    // N, the first new URL gets N and the counter becomes N-1, and a repeated call for that URL
    // returns N again.
    auto [it, inserted] = customIdentifiersByUrl_.try_emplace(url.absoluteString(), nextAvailableIdentifier_);
    if (inserted) --nextAvailableIdentifier_;
    identifier = it->second;
    lock_.signal();
    return identifier;
}

// --- DocumentAccessOperation ---

DocumentAccessOperation::DocumentAccessOperation(std::int64_t documentIdentifier, URL url, ReadBlock readBlock,
                                                 ShouldReadBlock shouldReadBlock, DidReadBlock didReadBlock)
    : documentIdentifier_(documentIdentifier),
      url_(std::move(url)),
      readBlock_(std::move(readBlock)),
      shouldReadBlock_(std::move(shouldReadBlock)),
      didReadBlock_(std::move(didReadBlock)),
      preparationDate_(Date::now()) {
    // A missing block stops the program here, at construction, instead of later inside main.
    if (!readBlock_ || !shouldReadBlock_ || !didReadBlock_) {
        fatalError("A document access operation needs its read, should-read and did-read blocks.");
    }
}

// Clearing the blocks after main lets go of whatever they captured.
void DocumentAccessOperation::releaseBlocks() {
    readBlock_ = nullptr;
    shouldReadBlock_ = nullptr;
    didReadBlock_ = nullptr;
}

void ReadMetadataOnlyOperation::main() {
    if (isCancelled()) return releaseBlocks();
    if (!shouldReadBlock()(documentIdentifier())) {
        logLine("Should not read metadata for: " + url().description(), TWLogger::LevelDebug, "main()", __LINE__);
        return releaseBlocks();
    }
    logLine("About to read metadata only: " + url().description(), TWLogger::LevelDebug, "main()", __LINE__);
    const Date start = Date::now();

    Error error;
    // Unlike CoordinatedReadOperation, this read runs without a file coordinator.
    std::shared_ptr<void> result = readBlock()(url(), &error);
    if (!result) {
        logLine("Error reading metadata for: " + url().description() + ". Error: " + errorText(error),
                TWLogger::LevelWarning, "main()", __LINE__);
    }
    // The duration is logged whether or not the read succeeded.
    logLine(stringWithFormat("Reading metadata took %.4f seconds for: ", Date::now().timeIntervalSinceDate(start)) +
                url().lastPathComponent(),
            TWLogger::LevelDebug, "main()", __LINE__);

    if (result) {
        didReadBlock()(result);
    } else {
        logLine("No results reading metadata: " + url().description() +
                    ". wasCanceled: " + (isCancelled() ? "true" : "false"),
                TWLogger::LevelWarning, "main()", __LINE__);
    }
    releaseBlocks();
}

void CoordinatedReadOperation::main() {
    if (isCancelled()) return releaseBlocks();
    if (!shouldReadBlock()(documentIdentifier())) {
        logLine("Should not read details for: " + url().description(), TWLogger::LevelDebug, "main()", __LINE__);
        return releaseBlocks();
    }
    logLine("About to read: " + url().description(), TWLogger::LevelDebug, "main()", __LINE__);
    const Date start = Date::now();

    std::shared_ptr<void> result;
    bool accessorRan = false;
    Error coordinationError;
    FileCoordinator coordinator;
    // The accessor captures locals by reference and its flag is checked right after this call, so
    // it is expected to run before the call returns.
    coordinator.coordinateReadingItemAtURL(
        url(), FileCoordinator::ReadingWithoutChanges, &coordinationError, [&](const URL& readURL) {
            accessorRan = true;
            // A cancellation noticed inside the coordinator leaves result null, so nothing is
            // handed on.
            if (isCancelled()) return;
            logLine("  In file coordinator. Reading: " + readURL.description(), TWLogger::LevelDebug, "main()",
                    __LINE__);
            Error error;
            result = readBlock()(readURL, &error);
            if (result) {
                logLine("  In file coordinator. Done reading: " + readURL.description(), TWLogger::LevelDebug, "main()",
                        __LINE__);
            } else {
                logLine("  Error reading: " + readURL.description() + ". Error: " + errorText(error),
                        TWLogger::LevelWarning, "main()", __LINE__);
            }
        });
    // The accessor never ran when coordination failed; the coordinator's error explains why.
    if (!accessorRan) {
        logLine("Error getting file coordinator access to read: " + url().description() +
                    ". Error: " + errorText(coordinationError),
                TWLogger::LevelWarning, "main()", __LINE__);
    }
    logLine(stringWithFormat("Reading took %.4f seconds for: ", Date::now().timeIntervalSinceDate(start)) +
                url().lastPathComponent(),
            TWLogger::LevelDebug, "main()", __LINE__);

    if (result) {
        didReadBlock()(result);
    } else if (!isCancelled()) {
        logLine("No results reading: " + url().description(), TWLogger::LevelWarning, "main()", __LINE__);
    }
    releaseBlocks();
}

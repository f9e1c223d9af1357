/*
 * Helpers that add, replace, remove and read the named children of a folder wrapper as raw bytes,
 * text or integers. The text adder turns the text into bytes and then hands it to the data adder.
 * The integer reader goes through the text reader, so an absent child or one whose bytes are not
 * UTF-8 reads as 0.
 */
#include "documents/FCFileWrapperAdditions.h"

#include "platform/foundation/StringUtils.h"

void fcAddFileIfItDoesNotExistWithData(FileWrapper& folder, const std::string& name, const Data& data) {
    // Checking isDirectory first leaves a regular-file wrapper unchanged, and an existing child is
    // kept, so its old bytes stay.
    if (!folder.isDirectory() || folder.fileWrapperNamed(name)) return;
    folder.addRegularFileWithContents(data, name);
}

void fcAddFileIfItDoesNotExistWithText(FileWrapper& folder, const std::string& name, const std::string& text) {
    fcAddFileIfItDoesNotExistWithData(folder, name, dataFromString(text));
}

void fcAddRegularFileNamed(FileWrapper& folder, const std::string& name, const Data& data) {
    if (!folder.isDirectory()) return;
    // The old child is removed first so that only the new bytes stand under this name.
    fcRemoveFileWrapperWithName(folder, name);
    folder.addRegularFileWithContents(data, name);
}

bool fcHasFileWrapperNamed(const FileWrapper& folder, const std::string& name) {
    return folder.fileWrapperNamed(name) != nullptr;
}

void fcRemoveFileWrapperWithName(FileWrapper& folder, const std::string& name) {
    if (auto child = folder.fileWrapperNamed(name)) folder.removeFileWrapper(child);
}

std::optional<std::string> fcStringForFileWrapperNamed(const FileWrapper& folder, const std::string& name) {
    auto child = folder.fileWrapperNamed(name);
    if (!child) return std::nullopt;
    auto contents = child->regularFileContents();
    if (!contents) return std::nullopt;
    std::string text = stringFromData(*contents);
    if (!isValidUTF8(text)) return std::nullopt;
    return text;
}

std::int64_t fcNSIntegerFromTextFileWrapperWithName(const FileWrapper& folder, const std::string& name) {
    auto text = fcStringForFileWrapperNamed(folder, name);
    // For example, "12abc" gives 12, while an absent file gives 0, which looks the same as a
    // stored 0.
    return text ? stringIntegerValue(*text) : 0;
}

/*
 * Builds a fatal-error report, writes it to standard error in one write and aborts; the
 * source_location overload first trims the caller's path to a bare name.
 */
#include "platform/foundation/FatalError.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

void fatalError(const std::string& message, std::source_location where) {
    std::string_view file = where.file_name();
    // Folders go first, then everything from the first dot: "src/app/Deck.view.cpp" gives "Deck".
    if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    if (auto dot = file.find('.'); dot != std::string_view::npos) file = file.substr(0, dot);
    fatalError(message, std::string(file), static_cast<int>(where.line()));
}

void fatalError(const std::string& message, const std::string& file, int line) {
    const std::string text = "Fatal error: " + message + ": file " + file + ", line " + std::to_string(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    std::abort();
}

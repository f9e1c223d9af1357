#pragma once

#include <source_location>
#include <string>

// Stops the program on a programming error, as the platform's fatalError
// does: writes "Fatal error: <message>: file <file>, line <line>" to
// standard error and aborts. The place is the caller's own, taken from
// std::source_location; <file> is the source file's name without folders
// or extension, as the app reports it.
[[noreturn]] void fatalError(const std::string& message, std::source_location where = std::source_location::current());

// The same stop with a place the caller names, for a report whose file and
// line are part of the app's own documented text.
[[noreturn]] void fatalError(const std::string& message, const std::string& file, int line);

#pragma once

#include <cstddef>

// Fresh memory faulted in now: a zero written every page's length from its
// start and at its last byte, so that the system maps and zeroes each of its
// pages here rather than where they are first used. Only for memory whose
// every byte is written before it is read.
void faultInPages(void* bytes, std::size_t size);

// The same in up to `parts` ranges of 2 MiB at least, each on the calling
// thread or a helper of the global queue; returns once all are in.
void faultInPagesOnThreads(void* bytes, std::size_t size, std::size_t parts);

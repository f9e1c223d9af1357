/*
 * Hands an entry's bytes and its closing to minizip on the handle the stream borrows, and throws a
 * ZipException naming the entry whenever minizip reports a failure.
 */
#include "documents/zip/ZipWriteStream.h"

#include <algorithm>
#include <climits>

#include "documents/zip/ZipException.h"
#include "platform/foundation/Format.h"

void ZipWriteStream::writeData(const Data& data) { writeData(data.data(), data.size()); }

void ZipWriteStream::writeData(const std::uint8_t* bytes, std::size_t length) {
    // minizip takes an unsigned length; larger data goes in pieces.
    do {
        // With do/while, an empty write still makes one zero-byte call. For example, UINT_MAX + 10
        // bytes go as UINT_MAX bytes, then 10.
        unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(length, UINT_MAX));
        int err = zipWriteInFileInZip(zipFile_, bytes, chunk);
        if (err < 0) throw ZipException(err, stringWithFormat("Error writing '%@' in the zipfile", fileNameInZip_));
        bytes += chunk;
        length -= chunk;
    } while (length > 0);
}

void ZipWriteStream::finishedWriting() {
    int err = zipCloseFileInZip(zipFile_);
    if (err != ZIP_OK) throw ZipException(err, stringWithFormat("Error closing '%@' in the zipfile", fileNameInZip_));
}

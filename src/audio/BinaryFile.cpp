/*
 * Opens regular files for binary input and reads byte ranges from them by absolute offset.
 * OpenBinaryFile comes first, as it yields the open stream and the size; each ReadBinaryAt call
 * then seeks for itself, so reads may come in any order.
 */
#include "audio/BinaryFile.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>
#include <utility>

bool OpenBinaryFile(const std::filesystem::path& path, std::ifstream& in, uint64_t& size,
                    std::string* reason) {
    const auto fail = [reason](std::string why) {
        if (reason != nullptr) {
            *reason = std::move(why);
        }
        return false;
    };
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec) {
        return fail(ec.message());
    }
    if (std::filesystem::is_directory(status)) {
        return fail(std::make_error_code(std::errc::is_a_directory).message());
    }
    // Checked before opening, because opening a named pipe can block until a writer appears.
    if (!std::filesystem::is_regular_file(status)) {
        return fail("not a regular file");
    }
    const uintmax_t bytes = std::filesystem::file_size(path, ec);
    if (ec) {
        return fail(ec.message());
    }
    // Cleared so that an error left by an earlier call is not reported as this one's.
    errno = 0;
    in.open(path, std::ios::binary);
    if (!in.is_open()) {
        // The stream keeps no error of its own; the system's is the best there is.
        const int error = errno;
        return fail(error != 0 ? std::generic_category().message(error) : "cannot be read");
    }
    size = bytes;
    return true;
}

size_t ReadBinaryAt(std::ifstream& in, uint64_t offset, uint8_t* dst, size_t count) {
    constexpr uint64_t kMaxOffset = uint64_t(std::numeric_limits<std::streamoff>::max());
    // A larger offset would not fit the signed streamoff in the seek below.
    if (count == 0 || offset > kMaxOffset) {
        return 0;
    }
    in.clear();
    if (!in.seekg(std::streamoff(offset))) {
        return 0;
    }
    size_t total = 0;
    // streamsize is signed; large buffers are read in pieces it can express.
    constexpr size_t kPiece = size_t(1) << 30;
    while (total < count) {
        // A count of 2.5 GiB is read as 1, 1 and 0.5 GiB.
        const size_t piece = std::min(count - total, kPiece);
        in.read(reinterpret_cast<char*>(dst + total), std::streamsize(piece));
        const size_t got = size_t(in.gcount());
        total += got;
        // A short piece means end of file or a read error; the bytes already read still count.
        if (got < piece) {
            break;
        }
    }
    return total;
}

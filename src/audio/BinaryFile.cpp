#include "audio/BinaryFile.h"

#include <algorithm>
#include <limits>
#include <system_error>

bool OpenBinaryFile(const std::filesystem::path& path, std::ifstream& in, uint64_t& size) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return false;
    }
    const uintmax_t bytes = std::filesystem::file_size(path, ec);
    if (ec) {
        return false;
    }
    in.open(path, std::ios::binary);
    if (!in.is_open()) {
        return false;
    }
    size = bytes;
    return true;
}

size_t ReadBinaryAt(std::ifstream& in, uint64_t offset, uint8_t* dst, size_t count) {
    constexpr uint64_t kMaxOffset = uint64_t(std::numeric_limits<std::streamoff>::max());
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
        const size_t piece = std::min(count - total, kPiece);
        in.read(reinterpret_cast<char*>(dst + total), std::streamsize(piece));
        const size_t got = size_t(in.gcount());
        total += got;
        if (got < piece) {
            break;
        }
    }
    return total;
}

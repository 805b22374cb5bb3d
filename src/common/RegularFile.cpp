/*
 * Opens a path, checks on the open descriptor that it is a regular file within the limit, then
 * reads it to the end into one string. Each failure goes through one helper that sets error and
 * reason and drops the text, so a partly read file is not returned.
 */
#include "common/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

// Closes the file on each way out of the reader. Copying is deleted because two owners would close
// the same number twice, perhaps after another open had reused it.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

std::string SystemWords(int error) { return std::generic_category().message(error); }

}  // namespace

RegularFileRead ReadRegularFile(const std::string& path, std::size_t maxBytes) {
    RegularFileRead result;
    const auto fail = [&result](RegularFileError error, std::string reason) {
        result.error = error;
        result.reason = std::move(reason);
        result.text.clear();
        return result;
    };
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer; O_NOCTTY: a
    // terminal named here must not become the program's controlling one.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return fail(RegularFileError::kCannotOpen, SystemWords(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return fail(RegularFileError::kCannotOpen, SystemWords(errno));
    // A directory can be opened for reading without an error, so it is caught here by its kind.
    if (S_ISDIR(info.st_mode)) {
        return fail(RegularFileError::kNotRegular, SystemWords(EISDIR));
    }
    if (!S_ISREG(info.st_mode)) return fail(RegularFileError::kNotRegular, "not a regular file");
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > maxBytes) {
        return fail(RegularFileError::kTooLarge, {});
    }
    // The size may change while it is read: read to the end, but never past the limit.
    result.text.resize(maxBytes + 1);
    // The buffer's one extra byte shows a file that grew: with a limit of 10, a total of 10 passes
    // and 11 is too large.
    std::size_t total = 0;
    while (total < result.text.size()) {
        const ssize_t got =
            ::read(fd.get(), result.text.data() + total, result.text.size() - total);
        if (got < 0) {
            // A signal came before any data, so the read is tried again.
            if (errno == EINTR) continue;
            return fail(RegularFileError::kReadFailed, SystemWords(errno));
        }
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    if (total > maxBytes) return fail(RegularFileError::kTooLarge, {});
    // Cuts the buffer to what was read; an empty file gives empty text and kNone.
    result.text.resize(total);
    return result;
}

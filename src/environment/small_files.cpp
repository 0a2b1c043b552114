// Reading small system files, their failures told apart from their end.
#include "small_files.h"
#include "descriptor_io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace machineid {

FileText readSmallFile(const std::string& path, size_t bound) {
    FileText f;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        f.error = errno;
        f.state = errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EPERM ? FileText::Missing : FileText::Failed;
        return f;
    }
    char buf[4096];
    f.state = FileText::Read;
    while (f.text.size() < bound) {
        const ssize_t n = retried([&] { return read(fd, buf, std::min(sizeof buf, bound - f.text.size())); });
        if (n < 0 && errno == EAGAIN) break;  // a FIFO without data yet
        if (n < 0) {
            f.state = FileText::Failed;
            f.error = errno;
            break;
        }
        if (n == 0) break;
        f.text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return f;
}

bool pathExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace machineid

#include "open_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "fatal.h"

namespace orv {

int open_file(const std::string& path, int access, const OpenStyle& style) {
    if (style.trace) {
        std::printf("open('%s', %x)->", path.c_str(), unsigned(access));
        std::fflush(stdout);
    }
    int flags = access == access_write ? (O_WRONLY | O_CREAT | O_TRUNC) : O_RDONLY;
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, style.perms);
    if (fd < 0) {
        if (style.must && style.reason) fatal("Can't open '%s': %s\n", path.c_str(), std::strerror(errno));
        if (style.must) fatal("Can't open '%s'\n", path.c_str());
        return fd;
    }
    if (style.trace) std::printf("%d\n", fd);
    return fd;
}

}  // namespace orv

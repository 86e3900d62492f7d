// Preloaded under vatri --check to stand for a system short of memory: it
// grants no mapping of a megabyte or more, where the check keeps its large
// arrays.  Smaller blocks, and the loader's own mappings, come as before.
#include <dlfcn.h>
#include <sys/mman.h>

#include <cerrno>

extern "C" void* mmap(void* start, size_t length, int protection, int flags, int fd, off_t offset)
{
    if ((flags & MAP_ANONYMOUS) && length >= (size_t(1) << 20)) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    using Mmap = void* (*)(void*, size_t, int, int, int, off_t);
    static const Mmap next = reinterpret_cast<Mmap>(dlsym(RTLD_NEXT, "mmap"));
    return next(start, length, protection, flags, fd, offset);
}

// The check's large arrays: the line records, the read buffer, the counts
// and sums of the weights.  Each is written once, megabytes of it, and on a
// virtual machine a page fault of 4 KiB can cost some 25 us: so they live
// in pages of 2 MiB where the system grants them, and grow by remapping.
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/host/check.h"

constexpr uintptr_t large_page = uintptr_t(1) << 21;

// A megabyte or more: smaller blocks come from the heap.
static bool is_large(size_t bytes)
{
    return bytes >= large_page / 2;
}

static size_t whole_large_pages(size_t bytes)
{
    return (bytes + large_page - 1) & ~(large_page - 1);
}

// Maps whole large pages on a boundary of one: a large page more, less the
// ends off the boundary.
void* allocate_large(size_t bytes)
{
    if (!is_large(bytes))
        return std::malloc(bytes);
    size_t length = whole_large_pages(bytes);
    void* mapped = mmap(nullptr, length + large_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    uintptr_t start = whole_large_pages(uintptr_t(mapped));
    size_t before = start - uintptr_t(mapped);
    if (before > 0)
        munmap(mapped, before);
    munmap(reinterpret_cast<void*>(start + length), large_page - before);
    madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

// A large block grows by remapping its pages, never by copying them.
void* resize_large(void* block, size_t bytes, size_t new_bytes)
{
    if (block == nullptr || !is_large(bytes)) {
        void* grown = allocate_large(new_bytes);
        if (grown != nullptr && block != nullptr) {
            std::memcpy(grown, block, bytes);
            free_large(block, bytes);
        }
        return grown;
    }
    void* grown = mremap(block, whole_large_pages(bytes), whole_large_pages(new_bytes), MREMAP_MAYMOVE);
    if (grown == MAP_FAILED)
        return nullptr;
    madvise(grown, whole_large_pages(new_bytes), MADV_HUGEPAGE);
    return grown;
}

void free_large(void* block, size_t bytes)
{
    if (!is_large(bytes))
        std::free(block);
    else
        munmap(block, whole_large_pages(bytes));
}

void CheckedLines::reserve(size_t count)
{
    if (count <= capacity_)
        return;
    void* grown = resize_large(lines_, capacity_ * sizeof(CheckedLine), count * sizeof(CheckedLine));
    if (grown == nullptr)
        throw std::bad_alloc();
    lines_ = static_cast<CheckedLine*>(grown);
    capacity_ = count;
}

CheckedLines::~CheckedLines()
{
    free_large(lines_, capacity_ * sizeof(CheckedLine));
}

#include "engine/bitmap24.h"

#include <new>

#ifdef VELTRANO_GUARD_PICTURES
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace engine {

#ifdef VELTRANO_GUARD_PICTURES

// The sanitizers see only what our own code touches; FFmpeg's scaler is
// assembly they never instrument. Each picture is mapped on its own, its last
// byte just before a page that may not be touched, so that any write (or read)
// past the buffer faults at the instruction that made it. A picture's buffer
// is a whole number of 64-byte blocks, so its start keeps the alignment.

namespace {

std::size_t pageSize()
{
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

std::size_t roundUp(std::size_t bytes, std::size_t unit)
{
    return (bytes + unit - 1) / unit * unit;
}

// The bytes from the start of the mapping to the buffer, and the mapping's size.
std::size_t offsetOf(std::size_t bytes)
{
    return roundUp(bytes, pageSize()) - roundUp(bytes, Bitmap24::kAlign);
}
std::size_t mappingOf(std::size_t bytes)
{
    return roundUp(bytes, pageSize()) + pageSize();
}

} // namespace

void *allocatePictureMemory(std::size_t bytes)
{
    void *base = mmap(nullptr, mappingOf(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        throw std::bad_alloc();
    }
    auto *start = static_cast<unsigned char *>(base);
    if (mprotect(start + mappingOf(bytes) - pageSize(), pageSize(), PROT_NONE) != 0) {
        munmap(base, mappingOf(bytes));
        throw std::bad_alloc();
    }
    return start + offsetOf(bytes);
}

void releasePictureMemory(void *memory, std::size_t bytes) noexcept
{
    if (!memory) {
        return;
    }
    munmap(static_cast<unsigned char *>(memory) - offsetOf(bytes), mappingOf(bytes));
}

#else

void *allocatePictureMemory(std::size_t bytes)
{
    return ::operator new(bytes, std::align_val_t(Bitmap24::kAlign));
}

void releasePictureMemory(void *memory, std::size_t bytes) noexcept
{
    ::operator delete(memory, bytes, std::align_val_t(Bitmap24::kAlign));
}

#endif

} // namespace engine

// Preloaded into a program under test: counts every heap allocation into a
// shared file named by ALLOCATION_COUNT_FILE, which the test reads while the
// program runs.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>

extern "C" {
// glibc's own entry points: the wrappers below replace malloc and the rest, so calling those names
// from here would recurse without end.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

// Takes the counts made before map_count runs; constant initialisation makes it usable by the
// earliest malloc.
std::atomic<long> before_mapping{0};
std::atomic<long>* count = &before_mapping;

void counted() { count->fetch_add(1, std::memory_order_relaxed); }

// Runs when the library is loaded and moves the count into the shared file. If the variable is
// unset or a step fails, count stays on before_mapping and the program still allocates as usual.
__attribute__((constructor)) void map_count()
{
    const char* path = std::getenv("ALLOCATION_COUNT_FILE");
    if (path == nullptr) return;
    const int file = open(path, O_RDWR | O_CREAT, 0600);
    // The file must span the whole counter: touching a mapped page beyond the end of a file raises
    // SIGBUS.
    if (file < 0 || ftruncate(file, sizeof(std::atomic<long>)) != 0) return;
    void* shared = mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    close(file);
    if (shared == MAP_FAILED) return;
    count = static_cast<std::atomic<long>*>(shared);
    // Carries over what was counted so far, replacing any value the file held.
    count->store(before_mapping.load());
}

}  // namespace

extern "C" {

void* malloc(std::size_t size)
{
    counted();
    return __libc_malloc(size);
}

void* calloc(std::size_t count_of, std::size_t size)
{
    counted();
    return __libc_calloc(count_of, size);
}

void* realloc(void* pointer, std::size_t size)
{
    counted();
    return __libc_realloc(pointer, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    counted();
    *out = __libc_memalign(alignment, size);
    return *out == nullptr ? 12 : 0;  // ENOMEM
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    counted();
    return __libc_memalign(alignment, size);
}
}

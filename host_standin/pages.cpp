// Memory whose access a test chooses page by page, to place records and names where the
// operating system refuses to read or write them.
#include <cstdlib>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include "state.h"

namespace standin {
namespace {

struct PageRun {
    unsigned char* start;
    size_t count;
};

std::vector<PageRun>& pageRuns() {
    static std::vector<PageRun> all;
    return all;
}

}  // namespace

unsigned char* makePages(size_t count) {
#if defined(_WIN32)
    void* start = VirtualAlloc(nullptr, count * pageBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (start == nullptr) std::abort();
#else
    void* start = mmap(nullptr, count * pageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) std::abort();
#endif
    pageRuns().push_back({static_cast<unsigned char*>(start), count});
    return static_cast<unsigned char*>(start);
}

unsigned char* makePagesAt(uintptr_t address, size_t count) {
    void* wanted = reinterpret_cast<void*>(address);
#if defined(_WIN32)
    void* start = VirtualAlloc(wanted, count * pageBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (start == nullptr) return nullptr;
    if (start != wanted) {  // a reservation begins at a multiple of 64 KiB, below the address asked for
        VirtualFree(start, 0, MEM_RELEASE);
        return nullptr;
    }
#else
    void* start = mmap(wanted, count * pageBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (start == MAP_FAILED) return nullptr;
    if (start != wanted) {  // a kernel older than 4.17 takes the address as a hint only
        munmap(start, count * pageBytes);
        return nullptr;
    }
#endif
    pageRuns().push_back({static_cast<unsigned char*>(start), count});
    return static_cast<unsigned char*>(start);
}

void setPageAccess(unsigned char* page, PageAccess access) {
#if defined(_WIN32)
    const DWORD protection = access == PageAccess::none       ? PAGE_NOACCESS
                             : access == PageAccess::readOnly ? PAGE_READONLY
                             : access == PageAccess::guard    ? PAGE_READWRITE | PAGE_GUARD
                                                              : PAGE_READWRITE;
    DWORD previous = 0;
    if (!VirtualProtect(page, pageBytes, protection, &previous)) std::abort();
#else
    if (access == PageAccess::guard) std::abort();  // no such page on Linux
    const int protection = access == PageAccess::none       ? PROT_NONE
                           : access == PageAccess::readOnly ? PROT_READ
                                                            : PROT_READ | PROT_WRITE;
    if (mprotect(page, pageBytes, protection) != 0) std::abort();
#endif
}

namespace detail {
void resetPages() {
    for (const PageRun& run : pageRuns()) {
#if defined(_WIN32)
        VirtualFree(run.start, 0, MEM_RELEASE);
#else
        munmap(run.start, run.count * pageBytes);
#endif
    }
    pageRuns().clear();
}
}  // namespace detail

}  // namespace standin

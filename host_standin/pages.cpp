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

void setPageAccess(unsigned char* page, PageAccess access) {
#if defined(_WIN32)
    const DWORD protection = access == PageAccess::none       ? PAGE_NOACCESS
                             : access == PageAccess::readOnly ? PAGE_READONLY
                                                              : PAGE_READWRITE;
    DWORD previous = 0;
    if (!VirtualProtect(page, pageBytes, protection, &previous)) std::abort();
#else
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

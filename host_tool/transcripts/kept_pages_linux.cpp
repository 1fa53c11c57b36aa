/*
 * Prints one warning line naming the page and returns, so the case goes on.
 */
#include "transcripts/kept_pages.h"

#include <cstdio>

namespace qvhost {

void reportPageNotKept(uintptr_t address) {
    std::fprintf(stderr, "qvhost: something lies at 0x%08x already; the transcript may differ there\n",
                 static_cast<unsigned>(address));
}

}  // namespace qvhost

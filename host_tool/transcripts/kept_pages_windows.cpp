/*
 * Ignores the address and returns, so the case simply goes on.
 */
#include "transcripts/kept_pages.h"

namespace qvhost {

void reportPageNotKept(uintptr_t) {}

}  // namespace qvhost

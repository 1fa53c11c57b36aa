// A page that a case keeps from the module's access but could not make.
#pragma once

#include <cstdint>

namespace qvhost {

// Says on stderr, where it matters, that the page at `address` was not made: on Linux something
// else lies there, so the transcript may differ; on Windows a program that is not large-address
// aware has nothing above 2 GiB, as every process finds it, so nothing is said.
void reportPageNotKept(uintptr_t address);

}  // namespace qvhost

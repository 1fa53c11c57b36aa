#include "naming/image_base.h"

#include <dlfcn.h>

namespace qvhost {

const void* imageBaseOf(const void* address) {
    if (address == nullptr) return nullptr;
    Dl_info info;
    if (dladdr(address, &info) == 0) return nullptr;
    return info.dli_fbase;
}

}  // namespace qvhost

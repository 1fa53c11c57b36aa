#include "naming/image_base.h"

#include <windows.h>

namespace qvhost {

const void* imageBaseOf(const void* address) {
    if (address == nullptr) return nullptr;
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(address, &info, sizeof info) == 0 || info.State != MEM_COMMIT || info.Type != MEM_IMAGE) return nullptr;
    return info.AllocationBase;
}

}  // namespace qvhost

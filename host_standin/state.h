// Shared bookkeeping of the stand-in's parts: the call log, failure injection and ownership of
// everything handed out, so reset() can free it all.
#pragma once

#include "standin.h"

namespace standin::detail {

QV_STANDIN_API void logCall(HostCall call, const void* argument);
// The same, for a call whose arguments are numbers.
QV_STANDIN_API void logCallValues(HostCall call, size_t first, size_t second, size_t third);
// True when this call of the kind is the one made to fail (consumes the setting).
QV_STANDIN_API bool takeFailure(HostCall call);
// Memory handed out by the stand-in, freed by reset().
QV_STANDIN_API void* ownedCalloc(size_t count, size_t size);
// Releases the pages of makePages().
QV_STANDIN_API void resetPages();

}  // namespace standin::detail

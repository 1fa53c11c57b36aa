#pragma once

#include <stddef.h>

// Copies pattern into buffer, replacing each "%s" in turn by the next of the given texts (a null
// text or a missing one counts as empty). Stops at the buffer's end and always NUL-terminates,
// so a long text is cut rather than written past the buffer; reads no text beyond what fits.
void formatMessage(char* buffer, size_t bufferSize, const char* pattern, const char* first,
                   const char* second);

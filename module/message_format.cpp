/*
 * One pass over the pattern feeds a small bounded writer that drops whatever no longer fits.
 */
#include "message_format.h"

namespace {

struct MessageWriter {
    char* buffer;
    size_t room;  // bytes left before the terminating NUL
    size_t used;

    bool full() const { return used == room; }
    void put(char c) {
        if (!full()) buffer[used++] = c;
    }
    void putText(const char* text) {
        if (text == nullptr) return;
        while (*text != '\0' && !full()) buffer[used++] = *text++;
    }
};

}  // namespace

void formatMessage(char* buffer, size_t bufferSize, const char* pattern, const char* first,
                   const char* second) {
    if (bufferSize == 0) return;
    // One byte is held back for the NUL, so a bufferSize of 1 gives room 0 and an empty string.
    MessageWriter writer{buffer, bufferSize - 1, 0};
    const char* texts[2] = {first, second};
    size_t nextText = 0;
    for (const char* p = pattern; *p != '\0' && !writer.full(); ++p) {
        if (p[0] == '%' && p[1] == 's') {
            writer.putText(nextText < 2 ? texts[nextText] : nullptr);
            ++nextText;
            // Skips the 's'; the loop's own increment then moves past it.
            ++p;
        } else {
            writer.put(*p);
        }
    }
    buffer[writer.used] = '\0';
}

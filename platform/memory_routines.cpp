// memcpy and memset, for the calls the compiler may emit in the module (copies and fills of
// records): the module file links no C library. Byte by byte: what the module copies or fills
// is small. The unit tests build this file with the two renamed (tests/CMakeLists.txt), beside
// the test program's own C library.
#include <stddef.h>

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
    auto* to = static_cast<unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    for (size_t i = 0; i < count; ++i) to[i] = from[i];
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    auto* to = static_cast<unsigned char*>(destination);
    const auto byte = static_cast<unsigned char>(value);
    for (size_t i = 0; i < count; ++i) to[i] = byte;
    return destination;
}

}

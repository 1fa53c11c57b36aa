// The Linux module asks the kernel itself, with no C library: the module file needs no library
// at all. process_vm_readv on the module's own process copies memory the way a read would, and
// fails with an error instead of a fault where the memory is not readable. Writability is asked
// with an atomic add of zero through the futex call: the kernel must be able to write the word,
// and its value is left as it was whatever another thread does meanwhile.
#include "host_memory.h"

namespace {

// i386 system call numbers and futex constants.
constexpr long systemCallGetpid = 20;
constexpr long systemCallFutex = 240;
constexpr long systemCallProcessVmReadv = 347;
constexpr long futexWakeOpPrivate = 5 | 128;
// The futex operation word: add (1) the argument 0 to the word; compare equal (0) with 0.
constexpr long futexOpAddZero = 1L << 28;
constexpr uintptr_t pageSize = 4096;

struct IoVector {
    const void* base;
    size_t length;
};

// Bytes copied from the remote ranges of this process into `local`, or a negative error. The
// kernel stops at the first range it cannot read; ranges before it are copied whole.
long readOwnMemory(long processId, const IoVector* local, const IoVector* remote, unsigned long remoteCount) {
    long result;
    // Six arguments: the sixth (flags, 0) goes in ebp, which may be the frame pointer.
    asm volatile("push %%ebp\n\txor %%ebp, %%ebp\n\tint $0x80\n\tpop %%ebp"
                 : "=a"(result)
                 : "0"(systemCallProcessVmReadv), "b"(processId), "c"(local), "d"(1L), "S"(remote), "D"(remoteCount)
                 : "memory");
    return result;
}

bool wordIsWritable(uintptr_t word) {
    long result;
    // futex(word, wake-op, wake 0, wake 0, word, add 0): no waiter is asked for on either word.
    asm volatile("push %%ebp\n\tmov %[operation], %%ebp\n\tint $0x80\n\tpop %%ebp"
                 : "=a"(result)
                 : "0"(systemCallFutex), "b"(word), "c"(futexWakeOpPrivate), "d"(0L), "S"(0L), "D"(word),
                   [operation] "i"(futexOpAddZero)
                 : "memory");
    return result >= 0;
}

uintptr_t pageEndAfter(uintptr_t address) { return (address | (pageSize - 1)) + 1; }

}  // namespace

OwnProcess ownProcess() {
    long result;
    asm volatile("int $0x80" : "=a"(result) : "0"(systemCallGetpid) : "memory");
    return {result};
}

bool isReadWritable(const OwnProcess& process, uintptr_t address, size_t size) {
    if (size == 0 || address % 4 != 0 || address > UINTPTR_MAX - size) return false;
    char copy[1024];
    if (size > sizeof copy) return false;
    const IoVector local = {copy, size};
    const IoVector remote = {reinterpret_cast<const void*>(address), size};
    if (readOwnMemory(process.processId, &local, &remote, 1) != static_cast<long>(size)) return false;
    // Protection is kept per page: ask for one word of each page the range touches.
    for (uintptr_t word = address; word - address < size; word = pageEndAfter(word)) {
        if (!wordIsWritable(word)) return false;
    }
    return true;
}

size_t copyReadableText(const OwnProcess& process, uintptr_t address, char* buffer, size_t limit) {
    if (limit == 0 || limit > pageSize || address > UINTPTR_MAX - limit) return 0;
    // Split at the page boundary, so that a readable first page is copied even when the next
    // page cannot be read.
    const size_t firstPart = pageEndAfter(address) - address < limit ? pageEndAfter(address) - address : limit;
    const IoVector local = {buffer, limit};
    const IoVector remote[2] = {{reinterpret_cast<const void*>(address), firstPart},
                                {reinterpret_cast<const void*>(address + firstPart), limit - firstPart}};
    const long copied = readOwnMemory(process.processId, &local, remote, firstPart < limit ? 2 : 1);
    const size_t readable = copied > 0 ? static_cast<size_t>(copied) : 0;
    for (size_t i = 0; i < readable; ++i) {
        if (buffer[i] == '\0') return i + 1;
    }
    return readable;
}

// The Linux module asks the kernel itself, with no C library: the module file needs no library
// at all. Each question is a system call that fails with an error where a read or a write
// would fault:
// - can it be read: process_vm_readv on the module's own process copies memory as a read would;
// - can it be written: an atomic add of zero through futex's wake-op, which the kernel makes only
//   where it may write, and which leaves the word as it was whatever another thread does.
// process_vm_readv comes first because valgrind checks the words futex is handed, not the memory
// process_vm_readv reads. Where a kernel or a sandbox refuses process_vm_readv itself, futex
// answers alone: FUTEX_WAIT with no time to wait reads a word and changes nothing, and on x86 a
// page that can be written can be read.
#include "../host_memory.h"
#include "linux_system_calls.h"

namespace {

// Errors and futex constants.
constexpr long errorFault = -14;  // EFAULT: the memory cannot be read
constexpr long futexWaitPrivate = 0 | 128;
constexpr long futexWakeOpPrivate = 5 | 128;
// The wake-op word: add (1) the argument 0 to the second word; then wake its waiters only if it
// held 0x7FF (compare equal, 0), which no word a record starts a page with is expected to hold.
constexpr long futexOpAddZero = (1L << 28) | 0x7FF;
constexpr uintptr_t pageSize = 4096;

struct IoVector {
    const void* base;
    size_t length;
};

struct TimeSpan {
    long seconds;
    long nanoseconds;
};

// Bytes copied from the remote ranges of this process into `local`, or a negative error. The
// kernel stops at the first range it cannot read; ranges before it are copied whole.
long readOwnMemory(long taskId, const IoVector* local, const IoVector* remote, unsigned long remoteCount) {
    long result;
    // Six arguments: the sixth (flags, 0) goes in ebp, kept on the stack meanwhile. The call
    // cannot fault, so nothing unwinds through these four instructions.
    asm volatile("push %%ebp\n\txor %%ebp, %%ebp\n\tint $0x80\n\tpop %%ebp"
                 : "=a"(result)
                 : "0"(systemCallProcessVmReadv), "b"(taskId), "c"(local), "d"(1L), "S"(remote), "D"(remoteCount)
                 : "memory");
    return result;
}

__attribute__((noinline)) bool wordIsWritable(uintptr_t word) {
    // The first word of wake-op is one of ours, on which nobody waits.
    int unwatched = 0;
    long result;
    asm volatile("push %%ebp\n\tmov %[operation], %%ebp\n\tint $0x80\n\tpop %%ebp"
                 : "=a"(result)
                 : "0"(systemCallFutex), "b"(&unwatched), "c"(futexWakeOpPrivate), "d"(0L), "S"(0L), "D"(word),
                   [operation] "i"(futexOpAddZero)
                 : "memory");
    return result >= 0;
}

// The aligned word holding `address` can be read: FUTEX_WAIT compares it with 0 and, having no
// time to wait, returns at once.
__attribute__((noinline)) bool wordIsReadable(uintptr_t address) {
    const TimeSpan noTime = {0, 0};
    const long result = systemCall(systemCallFutex, static_cast<long>(address & ~uintptr_t{3}), futexWaitPrivate, 0,
                                   reinterpret_cast<long>(&noTime));
    return result != errorFault;
}

// (The two futex questions are functions of their own, so that a tool such as valgrind, which
// checks the words futex is handed, names them in its reports.)

uintptr_t pageEndAfter(uintptr_t address) { return (address | (pageSize - 1)) + 1; }

}  // namespace

// The calling thread's id, which process_vm_readv takes for its process and which, unlike the
// process id, names a task that is alive for as long as the call runs.
OwnProcess ownProcess() {
    return {systemCall(systemCallGettid)};
}

bool isReadWritable(const OwnProcess& process, uintptr_t address, size_t size) {
    if (size == 0 || address % 4 != 0 || address > UINTPTR_MAX - size) return false;
    char copy[1024];
    if (size > sizeof copy) return false;
    const IoVector local = {copy, size};
    const IoVector remote = {reinterpret_cast<const void*>(address), size};
    const long copied = readOwnMemory(process.taskId, &local, &remote, 1);
    if (copied == errorFault || (copied >= 0 && copied != static_cast<long>(size))) return false;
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
    // The kernel copies up to the limit in one go, past the NUL of a shorter text, but never
    // memory that cannot be read.
    const long copied = readOwnMemory(process.taskId, &local, remote, firstPart < limit ? 2 : 1);
    size_t readable = copied > 0 ? static_cast<size_t>(copied) : 0;
    if (copied < 0 && copied != errorFault) {
        // No process_vm_readv here: ask page by page and read what may be read.
        readable = 0;
        if (wordIsReadable(address)) readable = firstPart;
        if (readable == firstPart && firstPart < limit && wordIsReadable(address + firstPart)) readable = limit;
        const auto* source = reinterpret_cast<const volatile char*>(address);
        for (size_t i = 0; i < readable; ++i) {
            buffer[i] = source[i];
            if (buffer[i] == '\0') return i + 1;
        }
        return readable;
    }
    for (size_t i = 0; i < readable; ++i) {
        if (buffer[i] == '\0') return i + 1;
    }
    return readable;
}

// The i386 Linux system calls the Linux module file makes itself, with no C library: their
// numbers and the gate they go through. Used by the address check (host_memory_linux.cpp)
// and by the end of a process whose stack canary was overwritten (stack_protection_linux.cpp).
#pragma once

constexpr long systemCallWrite = 4;
constexpr long systemCallGetpid = 20;
constexpr long systemCallRtSigaction = 174;
constexpr long systemCallRtSigprocmask = 175;
constexpr long systemCallGettid = 224;
constexpr long systemCallFutex = 240;
constexpr long systemCallExitGroup = 252;
constexpr long systemCallTgkill = 270;
constexpr long systemCallProcessVmReadv = 347;

// A system call of at most four arguments through the kernel's int 0x80 gate: the result, or a
// negative error number. (Calls of six arguments need ebp and are written where they are made.)
inline long systemCall(long number, long first = 0, long second = 0, long third = 0, long fourth = 0) {
    long result;
    asm volatile("int $0x80"
                 : "=a"(result)
                 : "0"(number), "b"(first), "c"(second), "d"(third), "S"(fourth)
                 : "memory");
    return result;
}

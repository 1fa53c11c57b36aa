// The numbers of the i386 Linux system calls the Linux module file makes itself, with no C
// library: the address check (module/host_memory_linux.cpp) and the end of a process whose stack
// canary was overwritten (module/stack_protection_linux.cpp).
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

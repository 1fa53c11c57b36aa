// Pages the kernel's two views of memory disagree on (Linux only): what process_vm_readv, the
// kernel's own copy, reaches, and what the calling thread, and futex acting for it, reaches.
#pragma once

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host_standin/standin.h"

namespace kernelpages {

using standin::pageBytes;

// One page of memfd_secret memory, which the kernel keeps out of its own map: the thread reads
// and writes it, process_vm_readv cannot copy it.
struct SecretPage {
    int descriptor = -1;
    unsigned char* page = nullptr;
    std::string whyNot;
    SecretPage() {
        descriptor = static_cast<int>(syscall(447 /* memfd_secret, the same number on i386 and x86-64 */, 0));
        void* mapped = MAP_FAILED;
        if (descriptor >= 0 && ftruncate(descriptor, static_cast<off_t>(pageBytes)) == 0) {
            mapped = mmap(nullptr, pageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
        }
        if (mapped != MAP_FAILED) page = static_cast<unsigned char*>(mapped);
        else whyNot = std::string("no memfd_secret page here: ") + std::strerror(errno) +
                      " (a kernel without it or booted without secretmem.enable, or a tool that does not know the call)";
    }
    ~SecretPage() {
        if (page != nullptr) munmap(page, pageBytes);
        if (descriptor >= 0) close(descriptor);
    }
};

// i386 system call numbers: pkey_mprotect, pkey_alloc, pkey_free.
constexpr long systemCallPkeyMprotect = 380, systemCallPkeyAlloc = 381, systemCallPkeyFree = 382;
constexpr long pkeyDisableAccess = 1;

// A page whose protection key denies the calling thread every access: process_vm_readv, whose
// copy is the kernel's, ignores the key; futex, acting for the thread, does not.
struct DeniedPage {
    long key = -1;
    unsigned char* page = nullptr;
    std::string whyNot;
    explicit DeniedPage(const char* text) {
        page = standin::makePages(1);
        std::memcpy(page, text, std::strlen(text) + 1);
        key = syscall(systemCallPkeyAlloc, 0, pkeyDisableAccess);  // denied to this thread from here on
        if (key >= 0 && syscall(systemCallPkeyMprotect, page, pageBytes, PROT_READ | PROT_WRITE, key) != 0) {
            syscall(systemCallPkeyFree, key);
            key = -1;
        }
        if (key < 0) whyNot = std::string("no memory protection key here: ") + std::strerror(errno) +
                              " (a processor or kernel without them, or a tool that does not know the calls)";
    }
    ~DeniedPage() {
        // Back to the default key before the pages are released with the stand-in's.
        if (key >= 0) {
            syscall(systemCallPkeyMprotect, page, pageBytes, PROT_READ | PROT_WRITE, 0);
            syscall(systemCallPkeyFree, key);
        }
    }
};

}  // namespace kernelpages

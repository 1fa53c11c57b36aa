// What the operating system says about memory the module is handed by address alone: a host
// record's address typed at the command line, or the name such a record points to. Asked
// before the first read, so that no address, however wrong, can fault the host's process.
#pragma once

#include <stddef.h>
#include <stdint.h>

// What the questions of one call share: on Linux the id of the calling thread, asked once per call.
struct OwnProcess {
    long taskId;  // Linux: the calling thread, which process_vm_readv takes for its process
};
OwnProcess ownProcess();

// Whether every byte of [address, address + size) can be read and written by this process.
bool isReadWritable(const OwnProcess& process, uintptr_t address, size_t size);

// Copies the text at `address` into `buffer`: up to `limit` bytes, ending after its NUL or
// before the first byte this process cannot read. Returns how many bytes were copied, the NUL
// included when it was reached.
size_t copyReadableText(const OwnProcess& process, uintptr_t address, char* buffer, size_t limit);

// On Linux "can be read" and "can be written" are what the kernel answers, and the kernel has
// two views of a page that need not agree; where they differ, the narrower answer holds:
// - a range is readable and writable only where process_vm_readv copies it (unless that call
//   is refused, as a sandbox may) and futex may write a word of each of its pages for the
//   calling thread;
// - a text is copied by process_vm_readv; only where that call is refused does the module read
//   it itself, and then only pages futex reaches.
// So memory the kernel keeps out of its own map (memfd_secret), which the thread itself could
// read and write, holds no record and no readable name while process_vm_readv answers, and
// counts as ordinary memory where it is refused; a page whose protection key denies the thread
// holds no record, and a name there is read through the kernel's copy, which ignores the key,
// or, where process_vm_readv is refused, not at all. Never is a byte the thread may not touch
// read or written by the module.

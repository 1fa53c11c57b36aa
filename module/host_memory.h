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

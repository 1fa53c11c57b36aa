// The control-flow guard as a process that enforces it has it (Windows only). Wine does not
// enforce the guard, nor does Windows in a process whose program was built without it: there
// the module's own check stays in place and lets every call through. Where it is enforced, the
// loader points the module's check pointer at the system's check, which looks the target up in
// a bitmap of the process's allowed call targets and ends the process on any other.
//
// The stand-in's enforcing check does what the system's does: 2 bits per 16 bytes of address
// space, made from the table of call targets of each image built with the guard (a target on a
// 16-byte boundary allows that address alone, any other target its whole 16 bytes) and from the
// whole of every image built without it (the host's programs and DLLs, the system's DLLs). A
// target not allowed ends the process by fast-fail with FAST_FAIL_GUARD_ICALL_CHECK_FAILURE,
// which a process sees end with status 0xC0000409.
//
// loadModule installs it on every module file that declares the guard when the environment
// holds QV_GUARD=enforce.
#pragma once

#include "exports.h"

namespace standin {

// Points the check pointer of the loaded image `module` at the enforcing check, after making
// the bitmap from the images mapped now; with `enforcing` false, back at the check the module
// had. False when the image declares no check pointer or no table of call targets (changing
// nothing), or when the bitmap or the check pointer cannot be written.
QV_STANDIN_API bool useEnforcingGuardCheck(void* module, bool enforcing);

// The enforcing check, to compare a check pointer with.
QV_STANDIN_API const void* enforcingGuardCheck();

// How many calls the enforcing check has let through in this process.
QV_STANDIN_API unsigned long enforcingGuardChecksPassed();

// Whether the environment asks for the enforcing check (QV_GUARD=enforce); false, with one line
// in `error`, when QV_GUARD holds anything else but nothing.
QV_STANDIN_API bool guardEnforcementAsked(bool& asked, char* error, unsigned errorSize);

}  // namespace standin

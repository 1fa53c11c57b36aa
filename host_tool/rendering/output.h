// qvhost's standard output. It is buffered here rather than in stdio so that every write is
// checked, and so that a crash report can still put out what was printed before the crash.
#pragma once

#include <cstddef>
#include <string>

namespace qvhost::output {

// What the command writes, for the message when it cannot: "the transcript".
void setSubject(const char* subject);

void write(const char* data, size_t size);
inline void write(const std::string& text) { write(text.data(), text.size()); }
void printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes out what is buffered (before a message on stderr, so that the two keep their order).
// A write that fails ends qvhost: one line on stderr saying why, exit code 4.
void flush();
// At the end of a command: flush, then close standard output, whose last error may show only then.
void close();

// The text that ends the JSON document being written should the module crash, around the
// crash's description; an empty `before` when no document is open.
void setCrashEnding(const std::string& before, const std::string& after);
bool hasCrashEnding();

// For the crash report: writes out what is buffered, and the open document's ending with
// `crashInJson` (the crash's description as the contents of a JSON string), unchecked. On Linux
// it makes only async-signal-safe calls.
void flushAfterCrash(const char* crashInJson);

// Linux: a standard stream that was closed when qvhost started is opened read-only on
// /dev/null, so that no file qvhost opens takes its place and writes to it fail as they should.
void holdStandardStreams();

}  // namespace qvhost::output

#pragma once

// The stack of a crash report in two forms: readable (function names, and files and lines where the
// build has them), worked out in a child of the crashed process, which may hang or crash on its broken
// heap; and, when that fails, the loaded objects that hold the frames with their build ids, which
// together with the offsets of the C library's list let the exact build be symbolised later.

#include <cstddef>

namespace Tarn::Platform {

// Writes one line per frame into fd; false when the frames could not be resolved at all. Allocates:
// only for a child process forked by the crash handler.
bool WriteReadableStack(void *const *frames, int count, int fd);

// Writes "path build-id" lines of the objects that hold a frame into buffer; the bytes written.
// Async-signal-safe, but for the loader's lock.
std::size_t WriteFrameObjects(void *const *frames, int count, char *buffer, std::size_t capacity);

} // namespace Tarn::Platform

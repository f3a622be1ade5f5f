// SPDX-License-Identifier: MIT
/* kx9_cmp: the host interface of the compression module.
 *
 * QAV_Compress compresses `length` bytes at `source` into `destination`, as a
 * fixed-code LZ77 stream with a 1024-byte (type 1) or 4096-byte (type 2)
 * dictionary. When the stream would need more than `capacity` bytes, or the
 * type is neither 1 nor 2, the input is copied verbatim instead. The result
 * is the number of bytes placed in `destination`: the stream size, or
 * `length` after a verbatim copy.
 *
 * The result is that count's unsigned 32-bit bit pattern returned as int32_t.
 * Counts of 2^31 bytes or more (a buffer of 2 GiB or more) therefore read as
 * negative; a host that passes such buffers reads the result as uint32_t.
 *
 * The destination: the stream may fill up to `capacity` bytes and the
 * verbatim copy writes `length` bytes, so `destination` must have room for
 * max(length, capacity) bytes. A capacity larger than the buffer is not safe:
 * incompressible input makes a stream longer than `length`.
 *
 * Telling a stream from a copy: the stream is not weighed against `length`,
 * so with `capacity` >= `length` a result equal to `length` may be a stream
 * that happens to be `length` bytes long (QAV_Compress(2, "aaaaaaaa", 8, d, 8)
 * returns 8 with a stream in d). A host that must know which it got passes
 * `capacity` = `length` - 1: then a result below `length` is a stream, and a
 * result equal to `length` is a verbatim copy. (Empty input needs no such
 * care: its stream is 4 bytes, its copy 0.)
 *
 * Other caller obligations: `source` and `destination` do not overlap.
 *
 * Threads: all calls share one work area, and QAV_Compress holds a lock of
 * the module while it uses it. Calls from several threads are therefore
 * safe; they run one at a time, and each gives exactly the stream it would
 * give had the calls been made one after another in the order in which they
 * took the lock. The stream of a call can depend on the call before it (at
 * the input's last bytes, never in the data it decodes to).
 *
 * The other three entries complete the host's interface for a compressor
 * module; they do nothing and return 0.
 */
#ifndef KX9_CMP_H
#define KX9_CMP_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define KX9_CALL __stdcall
#else
#define KX9_CALL
#endif

/* Windows exports come from the module's .def file; elsewhere the shared
 * library hides everything but these four functions. */
#if defined(KX9_BUILDING_LIBRARY) && !defined(_WIN32)
#define KX9_API __attribute__((visibility("default")))
#else
#define KX9_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Dictionary type codes. */
#define KX9_TYPE_DICT_1024 1
#define KX9_TYPE_DICT_4096 2

KX9_API int32_t KX9_CALL QAV_CompressOpen(int32_t type);
KX9_API int32_t KX9_CALL QAV_Compress(int32_t type, const void* source, uint32_t length,
                                      void* destination, uint32_t capacity);
KX9_API int32_t KX9_CALL QAV_CompressGetExpandTable(int32_t first, int32_t second, int32_t third);
KX9_API int32_t KX9_CALL QAV_CompressClose(int32_t type);

#ifdef __cplusplus
}
#endif

#endif /* KX9_CMP_H */

/* kx9_cmp: the host interface of the compression module.
 *
 * QAV_Compress compresses `length` bytes at `source` into `destination`, as a
 * fixed-code LZ77 stream with a 1024-byte (type 1) or 4096-byte (type 2)
 * dictionary. When the stream would need more than `capacity` bytes, or the
 * type is neither 1 nor 2, the input is copied verbatim instead. The result
 * is the number of bytes placed in `destination`: the stream size, or
 * `length` after a verbatim copy.
 *
 * Caller obligations: `destination` has room for `length` bytes whatever
 * `capacity` says; `source` and `destination` do not overlap; calls do not
 * overlap in time (all calls share one work area).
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

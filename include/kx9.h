// SPDX-License-Identifier: MIT
/* kx9.h: the native library for reading and writing kx9 streams.
 *
 * A kx9 stream is a fixed-code LZ77 stream with a 1024-, 2048- or 4096-byte
 * dictionary. This library compresses into it, one buffer at a time or as a
 * stream of any length, and expands it again with a strict decoder that
 * names the first fault of a damaged stream and where it lies.
 *
 * Words: to expand a stream is to decompress it. The library says "expand"
 * (kx9_expand*), the kx9 tool says "decompress" (-d); they are one and the
 * same operation.
 *
 * Conventions:
 *  - Sizes are size_t. Calls that produce bytes return their count, or an
 *    error: the error code's negative, (size_t)-code, for a kx9_error code
 *    from 1 to KX9_ERROR_MAX_CODE. So a result r is an error exactly when
 *    r >= (size_t)-KX9_ERROR_MAX_CODE, which kx9_is_error() tests;
 *    kx9_get_error() gives the kx9_error, kx9_result_string() the words.
 *    No count of bytes comes near that range.
 *  - A buffer is a pointer and a size. A null pointer with a size of 0 is an
 *    empty buffer and is accepted; a null pointer with a size above 0 is
 *    KX9_ERROR_BAD_ARGUMENT. A null context is KX9_ERROR_BAD_ARGUMENT.
 *  - There is no global state. Every call works on a context that the caller
 *    owns: created with kx9_*_create() (the only calls that allocate), or
 *    placed in memory the caller provides with kx9_*_init(). One context
 *    serves one call at a time; contexts on different threads are
 *    independent.
 *  - A context stays fit for use after any error: the next kx9_compress(),
 *    kx9_compress_begin(), kx9_expand(), kx9_expanded_size() or
 *    kx9_expand_begin() starts afresh and gives what a new context would.
 *    The streaming calls say below what an error leaves of a stream.
 *  - Nothing inside the compression and expansion calls allocates memory,
 *    and memory stays fixed whatever the input size: streams far beyond
 *    4 GiB work.
 *  - The library is written in C++ but needs no C++ runtime: it throws no
 *    exceptions, uses no C++ library calls and refers to no libstdc++ or
 *    libc++ symbol, so a C program links libkx9 (static or shared) with the
 *    C compiler and the C library alone.
 *
 * The default stream of a compressor is byte for byte the stream that the
 * module kx9_cmp gives for the same input and dictionary on a fresh work
 * area; other levels give faster or smaller streams that every decoder of
 * the format reads. A compressor starts every stream fresh, so the stream
 * depends on the input and the options alone.
 */
#ifndef KX9_H
#define KX9_H

#include <stddef.h>
#include <stdint.h>

/* Windows: define KX9_SHARED to use the DLL (the CMake target kx9::kx9 does);
 * nothing for the static library. Elsewhere the shared library exports the
 * kx9_* functions alone. */
#if defined(_WIN32)
#if defined(KX9_SHARED) && defined(KX9_LIB_BUILDING)
#define KX9_LIB_API __declspec(dllexport)
#elif defined(KX9_SHARED)
#define KX9_LIB_API __declspec(dllimport)
#else
#define KX9_LIB_API
#endif
#elif defined(__GNUC__)
#define KX9_LIB_API __attribute__((visibility("default")))
#else
#define KX9_LIB_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Version ------------------------------------------------------------ */

#define KX9_VERSION_MAJOR 2
#define KX9_VERSION_MINOR 0
#define KX9_VERSION_PATCH 0
/* 10000 * major + 100 * minor + patch: 20000 for 2.0.0. */
#define KX9_VERSION_NUMBER (KX9_VERSION_MAJOR * 10000 + KX9_VERSION_MINOR * 100 + KX9_VERSION_PATCH)
#define KX9_STRINGIFY_(x) #x
#define KX9_STRINGIFY(x) KX9_STRINGIFY_(x)
/* "2.0.0" */
#define KX9_VERSION_STRING         \
  KX9_STRINGIFY(KX9_VERSION_MAJOR) \
  "." KX9_STRINGIFY(KX9_VERSION_MINOR) "." KX9_STRINGIFY(KX9_VERSION_PATCH)

/* The version of the library actually linked, as KX9_VERSION_NUMBER and as
 * KX9_VERSION_STRING give it for the header compiled against. */
KX9_LIB_API unsigned kx9_version_number(void);
KX9_LIB_API const char* kx9_version_string(void);

/* ---- Results ------------------------------------------------------------ */

typedef enum kx9_error {
  KX9_OK = 0,
  /* Options the library does not support: a dictionary size other than 0,
   * 1024, 2048 or 4096, or a level outside 0 to 9. */
  KX9_ERROR_BAD_OPTIONS = 1,
  /* A null context, a null buffer pointer with a size above 0, a buffer
   * position past its size, a directive that kx9_end_directive does not
   * name, or memory too small for a context. */
  KX9_ERROR_BAD_ARGUMENT = 2,
  /* A streaming call out of order: before kx9_*_begin(), or new input after
   * the stream was finished. */
  KX9_ERROR_STAGE = 3,
  /* The destination cannot hold the result. */
  KX9_ERROR_DST_TOO_SMALL = 4,
  /* Stream faults, each found by the decoder at a byte offset (kx9_report):
   *  - BAD_HEADER: byte 0 is not 0 (offset 0);
   *  - BAD_DICTIONARY: byte 1 is not 4, 5 or 6 (offset 1);
   *  - TRUNCATED: the input ends before the end symbol (offset: the length
   *    of the input);
   *  - DISTANCE_BEFORE_START: a match reaches back before the first byte of
   *    the data (offset: the byte that holds the distance's last bit);
   *  - NONZERO_PADDING: a bit after the end symbol in its byte is 1 (offset:
   *    that byte);
   *  - TRAILING_BYTES: bytes follow the byte that ends the stream (offset:
   *    the first of them, which is also the stream's length). */
  KX9_ERROR_BAD_HEADER = 5,
  KX9_ERROR_BAD_DICTIONARY = 6,
  KX9_ERROR_TRUNCATED = 7,
  KX9_ERROR_DISTANCE_BEFORE_START = 8,
  KX9_ERROR_NONZERO_PADDING = 9,
  KX9_ERROR_TRAILING_BYTES = 10,
  /* The options ask more of a compressor than it was made for: a level
   * above the one given to kx9_compressor_create(), _init() or _size(), or
   * more workers. */
  KX9_ERROR_BEYOND_CONTEXT = 11
} kx9_error;

/* The highest code an error result can carry. Codes above the last one
 * named in kx9_error, up to this, are kept for errors of later versions:
 * kx9_is_error() already knows them, kx9_result_string() calls them
 * "unknown error". */
#define KX9_ERROR_MAX_CODE 63

/* Whether a size_t result is an error, (size_t)-code, rather than a count. */
KX9_LIB_API int kx9_is_error(size_t result);
/* The error in a result; KX9_OK for a count. */
KX9_LIB_API kx9_error kx9_get_error(size_t result);
/* The words for a result, e.g. "the stream ends before its end symbol":
 * kx9_error_string(kx9_get_error(result)) in one call, and "no error" for a
 * count. Never null. */
KX9_LIB_API const char* kx9_result_string(size_t result);
/* The error in words. Never null; a value kx9_error does not name gives
 * "unknown error". */
KX9_LIB_API const char* kx9_error_string(kx9_error error);

/* ---- Compression ------------------------------------------------------- */

typedef struct kx9_compressor kx9_compressor;

/* Levels. Every decoder of the format reads any valid stream, so levels other
 * than the default trade speed for size:
 *  - 0, KX9_LEVEL_DEFAULT: the module's exact stream, byte for byte.
 *  - 1 to 5: a greedy parse over two candidates per position (1) and over
 *    a hash chain of 4 (2), then lazy parses over chains of 4, 16 and 128
 *    (3 to 5).
 *  - 6 to 9: a shortest-path parse over the exact bit costs of the format's
 *    fixed codes, each position's every match length at the nearest offset
 *    that carries it among its candidates: the first 16 of a hash chain (6),
 *    a match tree walked to 16 and 32 positions (7, 8), and the whole tree
 *    (9, KX9_LEVEL_BEST): each block of 32 KiB then gets the smallest coding
 *    the format can hold (so does every input of up to 32 KiB).
 * On ordinary data each level from 1 to 9 gives a smaller stream than the
 * one before and takes longer. The default stream (level 0) falls between
 * levels 3 and 4 in speed and between levels 4 and 5 in size.
 * Levels 1 to 9 use every length and offset the format carries: lengths 2
 * to 518, offsets (distance - 1) of 0 to 255 for length 2 and 0 to
 * dictionary_size - 1 for longer matches. The default level keeps to the
 * module's lengths 2 to 516. */
#define KX9_LEVEL_DEFAULT 0
#define KX9_LEVEL_FAST 1
#define KX9_LEVEL_BEST 9

/* Options of a stream. The struct grows by appending fields in later
 * versions; struct_size says which layout the caller was compiled with, so
 * start from KX9_OPTIONS_DEFAULT, which sets it, and change the fields you
 * need:
 *
 *   kx9_options options = KX9_OPTIONS_DEFAULT;
 *   options.level = 9;
 *
 * Fields past struct_size take their defaults. A struct_size smaller than the
 * first layout (struct_size, dictionary_size, level) or larger than this
 * library's sizeof(kx9_options) is refused with KX9_ERROR_BAD_OPTIONS. */
typedef struct kx9_options {
  /* sizeof(kx9_options) of the caller's header. */
  size_t struct_size;
  /* 1024, 2048 or 4096 bytes; 0 picks 4096. */
  unsigned dictionary_size;
  /* 0 to 9, see above. Other values are refused with KX9_ERROR_BAD_OPTIONS. */
  int level;
  /* Threads that code one stream at once (0 or 1: the calling thread alone;
   * at most KX9_MAX_WORKERS). The stream is byte for byte the one a single
   * thread gives, whatever the count. Only the default level uses them
   * (other levels code on the calling thread and ignore the field), and only
   * for inputs of at least workers x 256 KiB; shorter ones go the
   * single-threaded way. See "Worker threads" below. */
  unsigned workers;
} kx9_options;

/* The options a null `options` pointer stands for. */
#define KX9_OPTIONS_DEFAULT \
  { sizeof(kx9_options), 4096u, 0, 0u }

#define KX9_MAX_WORKERS 256u

/* The largest stream that compressing `size` bytes can give (any options and
 * level):
 * a destination of this size never fails. 4 + size + ceil(size / 8). 0 when
 * the bound does not fit in a size_t. */
KX9_LIB_API size_t kx9_compress_bound(size_t size);

/* A compressor is made for the most it will be asked: `most` gives the
 * highest level its calls will use (null: KX9_OPTIONS_DEFAULT, the default
 * level alone). A compressor for the default level needs about 210 KiB, one
 * for level 1 about 236 KiB and one for any higher level about 1.4 MiB; each
 * serves every level up to its own. A call with a higher level fails with
 * KX9_ERROR_BEYOND_CONTEXT. */

/* Bytes of memory kx9_compressor_init() needs for `most`, or 0 when `most`
 * holds options the library refuses. */
KX9_LIB_API size_t kx9_compressor_size(const kx9_options* most);
/* Places a compressor for `most` in `memory` (any alignment) of `size`
 * bytes, which stays the caller's and must outlive it. Returns null when
 * `memory` is null, `most` is refused, or `size` is below
 * kx9_compressor_size(most). Nothing to release. */
KX9_LIB_API kx9_compressor* kx9_compressor_init(void* memory, size_t size, const kx9_options* most);
/* A compressor for `most` from malloc, or null when there is no memory or
 * `most` is refused. */
KX9_LIB_API kx9_compressor* kx9_compressor_create(const kx9_options* most);
/* Releases a compressor from kx9_compressor_create(); null is ignored. */
KX9_LIB_API void kx9_compressor_free(kx9_compressor* compressor);

/* Worker threads. A compressor made with most->workers = N (2 or more)
 * starts its N threads, and makes every buffer they use, in
 * kx9_compressor_create(); its calls reuse them, and kx9_compressor_free()
 * stops them. Such a compressor comes from kx9_compressor_create() alone:
 * kx9_compressor_size() gives 0 for it and kx9_compressor_init() null, so a
 * compressor in the caller's memory never starts a thread or allocates. A
 * call may ask for fewer workers than the compressor was made for; more
 * fail with KX9_ERROR_BEYOND_CONTEXT.
 *
 * The input is cut into segments of S = 256 KiB; each thread codes one from
 * a guess of where the single thread's parse enters it, and goes on into
 * the next segment until the two parses meet (on real data within a few
 * tokens); the calling thread joins the pieces at their bit offsets. Where
 * parses do not meet (long runs of one byte, short repeated patterns), the
 * calling thread codes on by itself, and once it has passed a whole
 * segment alone the workers code only one segment in eight (a probe it may
 * meet) until it meets one: such input goes at one thread's speed. Memory,
 * fixed at creation: at most (N + 2) x (2.13 x S + 240 KB) + 220 KB, about
 * 0.8 MB per worker plus 1.8 MB, 6.6 MB for six (each of the N + 2 slots
 * holds a work area, one segment's stream and, for streaming, a copy of one
 * segment's input), besides the threads' stacks.
 * kx9_compress_stream() then returns a positive number rather than the exact
 * count of bytes that wait for room in `out`. */

/* Compresses `size` bytes at `src` into one stream at `dst`, which holds
 * `capacity` bytes. `options` may be null (KX9_OPTIONS_DEFAULT). Returns the
 * stream's size (4 bytes or more), or KX9_ERROR_DST_TOO_SMALL (nothing
 * useful in `dst`; kx9_compress_bound(size) bytes always suffice),
 * KX9_ERROR_BAD_OPTIONS, KX9_ERROR_BEYOND_CONTEXT or KX9_ERROR_BAD_ARGUMENT.
 * A stream in progress on the compressor is abandoned. */
KX9_LIB_API size_t kx9_compress(kx9_compressor* compressor, const kx9_options* options,
                                const void* src, size_t size, void* dst, size_t capacity);

/* ---- Streaming ----------------------------------------------------------- */

/* The caller's buffers for the streaming calls. A call reads from
 * src + pos up to src + size and advances `pos` past what it took; it writes
 * to dst + pos up to dst + size and advances `pos` past what it wrote. The
 * caller refills and drains them between calls, as it likes. */
typedef struct kx9_in_buffer {
  const void* src;
  size_t size;
  size_t pos;
} kx9_in_buffer;

typedef struct kx9_out_buffer {
  void* dst;
  size_t size;
  size_t pos;
} kx9_out_buffer;

typedef enum kx9_end_directive {
  /* More input may follow. */
  KX9_CONTINUE = 0,
  /* `in` holds the last of the input: finish the stream. */
  KX9_FINISH = 1,
  /* Compression: code all the input given so far and push it out (see
   * kx9_compress_stream). Expansion: the same as KX9_CONTINUE, since the
   * expander always delivers all the data it can decode. */
  KX9_FLUSH = 2
} kx9_end_directive;

/* Starts a new stream on the compressor, abandoning one in progress.
 * `options` may be null. Returns 0, or KX9_ERROR_BAD_OPTIONS or
 * KX9_ERROR_BEYOND_CONTEXT (the compressor then has no stream), or
 * KX9_ERROR_BAD_ARGUMENT. */
KX9_LIB_API size_t kx9_compress_begin(kx9_compressor* compressor, const kx9_options* options);

/* Takes input from `in` and writes stream to `out`, as far as both allow.
 * The compressor codes input in pieces (4096 bytes at the default level,
 * 32 KiB at the others) and keeps up to one piece, and some coded stream,
 * until `out` has room; nothing is lost between calls. The stream is the
 * same whatever pieces the input and output come in, as long as no
 * KX9_FLUSH is given: it is then the stream kx9_compress() gives.
 *
 * Results: 0 or a positive count of stream bytes that wait for room in
 * `out`, or an error.
 *  - KX9_CONTINUE: takes what the compressor has room for (all of `in`
 *    once `out` has taken what waited) and returns the bytes that wait.
 *  - KX9_FLUSH: takes all of `in` and codes it, ending the last token at
 *    the end of the input given so far; call again (with `out` drained, and
 *    more input if you like) until the result is 0. Then `out` has received
 *    every byte of the stream that the input given so far fixes. What a
 *    flush cannot do: the stream has no block marks and no symbol that
 *    carries no data, so a byte that the last token's bits share with the
 *    tokens that follow cannot be written yet. Up to 7 bits of that token
 *    stay in the compressor until later input or the end completes their
 *    byte; a decoder that has the flushed bytes (kx9_expand_stream() with
 *    them) delivers all the data given so far except, when such bits are
 *    held, the bytes of the last token (at most 518). A flush also changes
 *    the tokens from there on: they cannot look past the input given, and
 *    the default level, whose module stream looks 516 bytes ahead across
 *    pieces of 4096 bytes, codes those bytes without the look-ahead and
 *    starts its pieces afresh after them. The bytes written before the
 *    first flush are those of the stream without flushes; the stream stays
 *    valid and, once finished, expands to all the input given. A stream
 *    begun with workers (2 or more, default level) has no flush: KX9_FLUSH
 *    fails with KX9_ERROR_STAGE and leaves it as it was; begin the stream
 *    without workers where it must be flushed.
 *  - KX9_FINISH: every byte of `in` is the input's last; call again (with
 *    `out` drained) until the result is 0: the stream is then complete in
 *    the buffers the caller drained. Once KX9_FINISH has been given, later
 *    calls must give it too and bring no new input, or they fail with
 *    KX9_ERROR_STAGE; after the stream is complete, only
 *    kx9_compress_begin() starts another.
 * Errors: KX9_ERROR_STAGE (no stream begun, a call out of order as above:
 * KX9_CONTINUE or KX9_FLUSH after KX9_FINISH, or KX9_FLUSH on workers),
 * KX9_ERROR_BAD_ARGUMENT.
 * A call that fails takes no input, writes no output and leaves the stream
 * as it was, so the caller may go on with a right call. */
KX9_LIB_API size_t kx9_compress_stream(kx9_compressor* compressor, kx9_out_buffer* out,
                                       kx9_in_buffer* in, kx9_end_directive end);

/* ---- Expansion ----------------------------------------------------------- */

typedef struct kx9_expander kx9_expander;

/* What the decoder knows about the stream so far or at its end. */
typedef struct kx9_report {
  /* KX9_OK, or the fault or KX9_ERROR_DST_TOO_SMALL that stopped it. */
  kx9_error error;
  /* After a stream fault: the offset of the byte where it lies (see
   * kx9_error). After the end: the stream's length. Otherwise the stream
   * bytes decoded so far. */
  uint64_t stream_offset;
  /* Data bytes delivered to the caller. */
  uint64_t data_bytes;
  /* From the stream's header; 0 until that is read or when it is bad. */
  unsigned dictionary_size;
} kx9_report;

/* Bytes of memory kx9_expander_init() needs: about 37 KiB. */
KX9_LIB_API size_t kx9_expander_size(void);
/* As kx9_compressor_init(), for an expander. */
KX9_LIB_API kx9_expander* kx9_expander_init(void* memory, size_t size);
/* An expander from malloc, or null when there is no memory. */
KX9_LIB_API kx9_expander* kx9_expander_create(void);
/* Releases an expander from kx9_expander_create(); null is ignored. */
KX9_LIB_API void kx9_expander_free(kx9_expander* expander);

/* Expands (decompresses) the one stream of `size` bytes at `src` into `dst`,
 * which holds `capacity` bytes. Returns the data's size (0 or more), or the
 * stream fault (see kx9_error), KX9_ERROR_DST_TOO_SMALL or
 * KX9_ERROR_BAD_ARGUMENT. After a fault, `dst` holds the data decoded
 * before it, as far as it fits. `report`, when not null, receives the
 * details, including the fault's offset.
 *
 * A stream does not record the size of its data, so only decoding tells how
 * big `dst` must be. After KX9_ERROR_DST_TOO_SMALL, either ask
 * kx9_expanded_size() for the size and call again with a buffer that big,
 * or expand with kx9_expand_stream() into buffers of any size. */
KX9_LIB_API size_t kx9_expand(kx9_expander* expander, const void* src, size_t size, void* dst,
                              size_t capacity, kx9_report* report);

/* The size of the data that the one stream of `size` bytes at `src` expands
 * to, found by decoding the stream without a destination: the data passes
 * through the expander's own buffer and goes nowhere, at about the speed of
 * kx9_expand(). Returns the size, or the first fault of the stream exactly
 * as kx9_expand() would give it (with KX9_ERROR_DST_TOO_SMALL only when the
 * size does not fit in a size_t below the error codes, which a 32-bit
 * system can meet), or KX9_ERROR_BAD_ARGUMENT. `report`, when not null,
 * receives the details as after kx9_expand() into a buffer big enough
 * (data_bytes: the data's size, or the data before the fault). Uses the
 * expander as kx9_expand() does, abandoning a stream in progress. */
KX9_LIB_API size_t kx9_expanded_size(kx9_expander* expander, const void* src, size_t size,
                                     kx9_report* report);

/* Starts a new stream on the expander, abandoning one in progress. Returns 0
 * or KX9_ERROR_BAD_ARGUMENT. */
KX9_LIB_API size_t kx9_expand_begin(kx9_expander* expander);

/* Takes stream from `in` and writes data to `out`, as far as both allow:
 * every data byte whose symbol has all its bits in the input given so far
 * reaches `out` as soon as `out` has room.
 * Results:
 *  - 0: the stream's end symbol has been decoded and all its data written
 *    to `out`. The stream is complete; bytes after it are an error (below).
 *  - A positive number: the stream is not complete. When decoded data waits
 *    for room in `out` (which is then full), the result is the count of
 *    those waiting bytes (data not yet decoded is not counted); drain `out`
 *    and call again. Otherwise the decoder has used all of `in` and wants
 *    more stream, and the result is 1.
 *  - An error: a stream fault (see kx9_error), KX9_ERROR_STAGE (no
 *    kx9_expand_begin() since the expander was made or since kx9_expand()
 *    or kx9_expanded_size() used it) or KX9_ERROR_BAD_ARGUMENT (which
 *    changes nothing).
 * KX9_FINISH says that `in` holds the last bytes of the input: a stream
 * that does not end there is KX9_ERROR_TRUNCATED. KX9_CONTINUE and
 * KX9_FLUSH are the same here. Any byte after the end of the stream, in this
 * call or a later one, is KX9_ERROR_TRAILING_BYTES. After a fault, further
 * calls still write the data decoded before it as `out` has room, and
 * return the same error, until kx9_expand_begin() starts a new stream. */
KX9_LIB_API size_t kx9_expand_stream(kx9_expander* expander, kx9_out_buffer* out, kx9_in_buffer* in,
                                     kx9_end_directive end);

/* The expander's report for the current or last stream. */
KX9_LIB_API void kx9_expander_report(const kx9_expander* expander, kx9_report* report);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KX9_H */

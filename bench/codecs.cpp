// SPDX-License-Identifier: MIT
#include "bench/codecs.h"

#include <libdeflate.h>
#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "kx9.h"
#include "kx9_cmp.h"

namespace kx9::bench {
namespace {

// The type is a template parameter because the table's function pointers have no argument for it;
// each instantiation is a separate function with the common signature. A negative result from the
// library becomes 0, the failure value BM_Compress tests for.
template <int32_t Type>
size_t Kx9Compress(const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
  // The narrowing casts rely on the rows' kKx9MaxInput limit. At 2^30 input bytes Kx9Bound gives
  // 1073741824 + 134217728 + 64 = 1207959616, which fits both the 32-bit lengths passed in and the
  // signed result.
  const int32_t produced =
      QAV_Compress(Type, in, static_cast<uint32_t>(n), out, static_cast<uint32_t>(capacity));
  return produced < 0 ? 0 : static_cast<size_t>(produced);
}

// Shared by the type rows and the level rows. The expander is made on the first call and then
// reused for the rest of the run. The output buffer has exactly the original's size, and the
// returned size must match before the bytes are compared.
bool Kx9DecodesTo(std::span<const uint8_t> stream, std::span<const uint8_t> original) {
  static kx9_expander* const expander = kx9_expander_create();
  std::vector<uint8_t> data(original.size());
  const size_t size =
      kx9_expand(expander, stream.data(), stream.size(), data.data(), data.size(), nullptr);
  return size == original.size() && std::ranges::equal(data, original);
}

// The library's levels, with the 4096-byte dictionary.
size_t LevelBound(size_t n) {
  return kx9_compress_bound(n);
}

// The level goes in through the options of each call, while the compressor itself is created for
// KX9_LEVEL_BEST. The dictionary size is the same 4096 in both sets of options.
template <int Level>
size_t LevelCompress(const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
  // Serves every level.
  static const kx9_options kEveryLevel = {sizeof(kx9_options), 4096, KX9_LEVEL_BEST, 0};
  // A static in a function template exists once per instantiation, so each level has its own
  // compressor, made on its first call and reused afterwards.
  static kx9_compressor* const compressor = kx9_compressor_create(&kEveryLevel);
  const kx9_options options = {sizeof(kx9_options), 4096, Level, 0};
  const size_t size = kx9_compress(compressor, &options, in, n, out, capacity);
  // Errors come back inside the size_t, so the value must pass kx9_is_error before it is used as a
  // length.
  return kx9_is_error(size) ? 0 : size;
}

size_t ZlibBound(size_t n) {
  return compressBound(static_cast<uLong>(n));
}

template <int Level>
size_t ZlibCompress(const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
  // In and out parameter: compress2 reads the room available from it and writes back the bytes
  // produced.
  uLongf produced = static_cast<uLongf>(capacity);
  if (compress2(out, &produced, in, static_cast<uLong>(n), Level) != Z_OK) {
    return 0;
  }
  return produced;
}

// deflate with a 4096-byte window (windowBits 12), the size of kx9's type 2
// dictionary, and the default memory level and strategy. With a window other
// than the default, zlib's own bound is only guaranteed in its most
// conservative form: stored blocks, an eighth and a sixty-fourth more.
size_t ZlibWindow12Bound(size_t n) {
  // For n = 100 this is 100 + 12 + 1 + 64 = 177. The divisions round down to nothing for tiny
  // inputs, where the constant 64 alone covers the header, block overhead and trailer.
  return n + n / 8 + n / 64 + 64;
}

// Compresses in a single deflate call, which works only because the whole input and an output
// buffer of the bound's size are supplied at once.
template <int Level>
size_t ZlibWindow12Compress(const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
  z_stream stream{};
  if (deflateInit2(&stream, Level, Z_DEFLATED, 12, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return 0;
  }
  // zlib's interface is not const-correct; deflate only reads the input.
  stream.next_in = const_cast<Bytef*>(in);
  stream.avail_in = static_cast<uInt>(n);
  stream.next_out = out;
  stream.avail_out = static_cast<uInt>(capacity);
  // With Z_FINISH only Z_STREAM_END means the stream is complete; Z_OK would mean that the output
  // space ran out. The status is kept so that deflateEnd frees the state on failure too.
  const int status = deflate(&stream, Z_FINISH);
  const size_t produced = stream.total_out;
  deflateEnd(&stream);
  return status == Z_STREAM_END ? produced : 0;
}

// inflate reads the window size from the stream header, so one decoder serves
// every window.
bool ZlibDecodesTo(std::span<const uint8_t> stream, std::span<const uint8_t> original) {
  // The spare byte lets a stream that decodes to one byte too many show up as a wrong size, and
  // keeps the buffer non-empty for an empty original. Since the buffer is longer than the
  // original, the comparison below runs over the original's range only.
  std::vector<uint8_t> data(original.size() + 1);
  uLongf size = static_cast<uLongf>(data.size());
  return uncompress(data.data(), &size, stream.data(), static_cast<uLong>(stream.size())) == Z_OK &&
         size == original.size() && std::equal(original.begin(), original.end(), data.begin());
}

size_t Lz4Bound(size_t n) {
  return static_cast<size_t>(LZ4_compressBound(static_cast<int>(n)));
}

// LZ4 reports output that does not fit as 0, which already matches the table's failure value.
size_t Lz4Compress(const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
  const int produced =
      LZ4_compress_default(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out),
                           static_cast<int>(n), static_cast<int>(capacity));
  return produced <= 0 ? 0 : static_cast<size_t>(produced);
}

// The HC compressor writes the same block format as Lz4Compress, so both share Lz4Bound and
// Lz4DecodesTo.
template <int Level>
size_t Lz4HcCompress(const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
  const int produced =
      LZ4_compress_HC(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out),
                      static_cast<int>(n), static_cast<int>(capacity), Level);
  return produced <= 0 ? 0 : static_cast<size_t>(produced);
}

// An LZ4 block does not record its decoded length, so the original's size serves as the capacity.
// Malformed input gives a negative result, which has to be ruled out before the cast to size_t
// turns it into a huge number.
bool Lz4DecodesTo(std::span<const uint8_t> stream, std::span<const uint8_t> original) {
  std::vector<uint8_t> data(original.size());
  const int size = LZ4_decompress_safe(
      reinterpret_cast<const char*>(stream.data()), reinterpret_cast<char*>(data.data()),
      static_cast<int>(stream.size()), static_cast<int>(data.size()));
  return size >= 0 && static_cast<size_t>(size) == original.size() &&
         std::ranges::equal(data, original);
}

size_t ZstdBound(size_t n) {
  return ZSTD_compressBound(n);
}

// One context for all zstd runs, as a program that compresses often keeps it.
ZSTD_CCtx* ZstdContext() {
  // Initialised on the first call, which is what lets PrepareCodecs move the cost ahead of a
  // measurement; the unique_ptr frees the context at exit.
  static const std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> context(ZSTD_createCCtx(),
                                                                          ZSTD_freeCCtx);
  return context.get();
}

// The levels can share one context because ZSTD_compressCCtx takes the level with every call.
template <int Level>
size_t ZstdCompress(const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
  const size_t produced = ZSTD_compressCCtx(ZstdContext(), out, capacity, in, n, Level);
  return ZSTD_isError(produced) ? 0 : produced;
}

// Uses a spare byte as ZlibDecodesTo does. The error test comes first because zstd encodes errors
// as size_t values.
bool ZstdDecodesTo(std::span<const uint8_t> stream, std::span<const uint8_t> original) {
  std::vector<uint8_t> data(original.size() + 1);
  const size_t size = ZSTD_decompress(data.data(), data.size(), stream.data(), stream.size());
  return !ZSTD_isError(size) && size == original.size() &&
         std::equal(original.begin(), original.end(), data.begin());
}

// With a null compressor libdeflate returns a bound that holds for any level, so one function
// serves all its rows.
size_t LibdeflateBound(size_t n) {
  return libdeflate_deflate_compress_bound(nullptr, n);
}

// One compressor per level for all runs, as with zstd's context.
template <int Level>
size_t LibdeflateCompress(const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
  // libdeflate fixes the level when the compressor is allocated, so unlike the zstd context it
  // cannot be shared between levels.
  static const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
      libdeflate_alloc_compressor(Level), libdeflate_free_compressor);
  return libdeflate_deflate_compress(compressor.get(), in, n, out, capacity);
}

// Expects raw deflate data without zlib's header and checksum, so it is not interchangeable with
// ZlibDecodesTo. Passing `size` makes libdeflate accept output shorter than the buffer, hence the
// explicit size check.
bool LibdeflateDecodesTo(std::span<const uint8_t> stream, std::span<const uint8_t> original) {
  static const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)>
      decompressor(libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  std::vector<uint8_t> data(original.size());
  size_t size = 0;
  return libdeflate_deflate_decompress(decompressor.get(), stream.data(), stream.size(),
                                       data.data(), data.size(), &size) == LIBDEFLATE_SUCCESS &&
         size == original.size() && std::ranges::equal(data, original);
}

// Keeps lengths within int, which the casts in the LZ4 functions depend on.
constexpr size_t kLz4MaxInput = LZ4_MAX_INPUT_SIZE;
// zlib's z_stream counts input in a 32-bit uInt.
constexpr size_t kZlibStreamMaxInput = UINT32_MAX;
constexpr size_t kUnlimited = SIZE_MAX;
// zstd -19 runs at a few MB/s; bigger files would take minutes.
constexpr size_t kSlowMaxInput = size_t{8} << 20;

// The order here is the order in which benchmarks are registered for each file. The names are also
// keys: the summary tables look up rows such as "zlib-1-w12" literally and pick out the levels by
// the prefix "kx9-L", and TimeKx9Type2 dereferences the "kx9-2" entry without a null check. A name
// must not contain '/', because the reporter splits "file/compressor" at the last one.
constexpr Codec kCodecs[] = {
    {"kx9-1", Kx9Bound, Kx9Compress<KX9_TYPE_DICT_1024>, Kx9DecodesTo, kKx9MaxInput},
    {"kx9-2", Kx9Bound, Kx9Compress<KX9_TYPE_DICT_4096>, Kx9DecodesTo, kKx9MaxInput},
    {"kx9-L1", LevelBound, LevelCompress<1>, Kx9DecodesTo, kUnlimited},
    {"kx9-L2", LevelBound, LevelCompress<2>, Kx9DecodesTo, kUnlimited},
    {"kx9-L3", LevelBound, LevelCompress<3>, Kx9DecodesTo, kUnlimited},
    {"kx9-L4", LevelBound, LevelCompress<4>, Kx9DecodesTo, kSlowMaxInput},
    {"kx9-L5", LevelBound, LevelCompress<5>, Kx9DecodesTo, kSlowMaxInput},
    {"kx9-L6", LevelBound, LevelCompress<6>, Kx9DecodesTo, kSlowMaxInput},
    {"kx9-L7", LevelBound, LevelCompress<7>, Kx9DecodesTo, kSlowMaxInput},
    {"kx9-L8", LevelBound, LevelCompress<8>, Kx9DecodesTo, kSlowMaxInput},
    {"kx9-L9", LevelBound, LevelCompress<9>, Kx9DecodesTo, kSlowMaxInput},
    {"zlib-1", ZlibBound, ZlibCompress<1>, ZlibDecodesTo, kUnlimited},
    {"zlib-6", ZlibBound, ZlibCompress<6>, ZlibDecodesTo, kUnlimited},
    {"zlib-9", ZlibBound, ZlibCompress<9>, ZlibDecodesTo, kUnlimited},
    {"zlib-1-w12", ZlibWindow12Bound, ZlibWindow12Compress<1>, ZlibDecodesTo, kZlibStreamMaxInput},
    {"zlib-6-w12", ZlibWindow12Bound, ZlibWindow12Compress<6>, ZlibDecodesTo, kZlibStreamMaxInput},
    {"zlib-9-w12", ZlibWindow12Bound, ZlibWindow12Compress<9>, ZlibDecodesTo, kZlibStreamMaxInput},
    {"libdeflate-1", LibdeflateBound, LibdeflateCompress<1>, LibdeflateDecodesTo, kUnlimited},
    {"libdeflate-6", LibdeflateBound, LibdeflateCompress<6>, LibdeflateDecodesTo, kUnlimited},
    {"libdeflate-12", LibdeflateBound, LibdeflateCompress<12>, LibdeflateDecodesTo, kSlowMaxInput},
    {"lz4", Lz4Bound, Lz4Compress, Lz4DecodesTo, kLz4MaxInput},
    {"lz4hc-9", Lz4Bound, Lz4HcCompress<9>, Lz4DecodesTo, kLz4MaxInput},
    {"zstd-1", ZstdBound, ZstdCompress<1>, ZstdDecodesTo, kUnlimited},
    {"zstd-3", ZstdBound, ZstdCompress<3>, ZstdDecodesTo, kUnlimited},
    {"zstd-19", ZstdBound, ZstdCompress<19>, ZstdDecodesTo, kSlowMaxInput},
};

}  // namespace

// The table has static storage, so callers may keep pointers to its entries, as RegisterAll does
// until the benchmarks run.
std::span<const Codec> Codecs() {
  return kCodecs;
}

// Matches the whole name, case included: "kx9-L" finds nothing, although "kx9-L1" exists.
const Codec* FindCodec(std::string_view name) {
  for (const Codec& codec : kCodecs) {
    if (name == codec.name) {
      return &codec;
    }
  }
  return nullptr;
}

// The returned pointer is dropped; the call matters only for running the static initialiser.
void PrepareCodecs() {
  ZstdContext();
}

// Gives other source files access to the instantiation behind the "kx9-2" row, which is local to
// this one. It returns 0 on failure in the same way.
size_t Kx9Type2Compress(const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
  return Kx9Compress<KX9_TYPE_DICT_4096>(in, n, out, capacity);
}

}  // namespace kx9::bench

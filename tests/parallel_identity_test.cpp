// SPDX-License-Identifier: MIT
// The default stream coded by several threads is byte for byte the stream of
// one thread: one-shot and streaming, every dictionary, 1 to 8 workers,
// segments from 4 KiB (every seam a chunk apart) up, input sizes at every
// seam and around the held-back bytes, and inputs whose parses never meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "kx9.h"
#include "lib/compressor.h"
#include "lib/parallel_encoder.h"
#include "tests/support/corpus.h"
#include "tests/support/random.h"
#include "tests/support/streaming.h"
#include "tests/support/test_data.h"

namespace kx9 {
namespace {

struct CompressorDeleter {
  void operator()(kx9_compressor* c) const { kx9_compressor_free(c); }
};
using CompressorPtr = std::unique_ptr<kx9_compressor, CompressorDeleter>;

constexpr unsigned kDictionaries[] = {1024, 2048, 4096};

CompressorPtr Threaded(unsigned workers, uint32_t segmentBytes) {
  kx9_options most = KX9_OPTIONS_DEFAULT;
  most.workers = workers;
  CompressorPtr c(lib::CreateCompressor(&most, segmentBytes));
  EXPECT_NE(c, nullptr);
  return c;
}

Bytes OneShot(kx9_compressor* c, const Bytes& input, unsigned dictionary, unsigned workers) {
  kx9_options options = KX9_OPTIONS_DEFAULT;
  options.dictionary_size = dictionary;
  options.workers = workers;
  Bytes out(kx9_compress_bound(input.size()));
  const size_t size = kx9_compress(c, &options, input.data(), input.size(), out.data(), out.size());
  EXPECT_FALSE(kx9_is_error(size)) << kx9_error_string(kx9_get_error(size));
  out.resize(kx9_is_error(size) ? 0 : size);
  return out;
}

// Streams `input` with in and out pieces of random sizes up to `maxPiece`
// (the room now and then none).
Bytes InPieces(kx9_compressor* c, const Bytes& input, unsigned dictionary, unsigned workers,
               Random& rng, size_t maxPiece) {
  kx9_options options = KX9_OPTIONS_DEFAULT;
  options.dictionary_size = dictionary;
  options.workers = workers;
  const Streamed s = CompressInPieces(c, &options, input, [&](bool forOutput) -> size_t {
    if (forOutput && rng.Below(8) == 0) {
      return 0;
    }
    return 1 + rng.Below(static_cast<uint32_t>(maxPiece));
  });
  EXPECT_TRUE(s.completed) << "the stream never completed";
  EXPECT_EQ(s.result, 0u) << kx9_error_string(kx9_get_error(s.result));
  return s.result == 0 ? s.bytes : Bytes{};
}

// The single thread's stream, the oracle.
Bytes Single(const Bytes& input, unsigned dictionary) {
  static kx9_compressor* const single = kx9_compressor_create(nullptr);
  return OneShot(single, input, dictionary, 1);
}

// The first position where two streams differ, for the failure message.
size_t FirstDifference(const Bytes& a, const Bytes& b) {
  const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<size_t>(ia - a.begin());
}

void ExpectSame(const Bytes& expected, const Bytes& got, const char* what) {
  ASSERT_EQ(got.size(), expected.size())
      << what << ", first difference at byte " << FirstDifference(expected, got);
  ASSERT_TRUE(got == expected) << what << ", first difference at byte "
                               << FirstDifference(expected, got);
}

// Inputs whose parses keep apart: runs of one byte, short periods, and
// periods across every seam.
Bytes Periodic(size_t size, uint32_t period, uint64_t seed) {
  Random rng(seed);
  return kx9::Periodic(rng, size, period);
}

// Stretches of text, runs and periods, and noise, so every seam meets some.
Bytes Mixture(size_t size, uint64_t seed) {
  Random rng(seed);
  Bytes out;
  while (out.size() < size) {
    const size_t length = rng.Between(1, 20000);
    Bytes part;
    switch (rng.Below(5)) {
      case 0:
        part = TextLike(rng, length);
        break;
      case 1:
        part = Bytes(length, rng.Byte());
        break;
      case 2:
        part = kx9::Periodic(rng, length, rng.Between(1, 600));
        break;
      case 3:
        part = RandomBytes(rng, length, 4);
        break;
      default:
        part = RandomBytes(rng, length);
        break;
    }
    out.insert(out.end(), part.begin(), part.end());
  }
  out.resize(size);
  return out;
}

TEST(ParallelIdentity, EveryWorkerCountAndSegmentSizeOnMixedInput) {
  const Bytes input = Mixture(400 * 1024, 7);
  for (const unsigned dictionary : kDictionaries) {
    const Bytes expected = Single(input, dictionary);
    for (const uint32_t segment : {4096u, 8192u, 12288u, 65536u}) {
      for (unsigned workers = 2; workers <= 8; ++workers) {
        CompressorPtr c = Threaded(workers, segment);
        SCOPED_TRACE(testing::Message() << "dictionary " << dictionary << ", segment " << segment
                                        << ", workers " << workers);
        ExpectSame(expected, OneShot(c.get(), input, dictionary, workers), "one-shot");
        // A call may ask fewer workers than the compressor has, or one.
        ExpectSame(expected, OneShot(c.get(), input, dictionary, 2), "two of them");
        ExpectSame(expected, OneShot(c.get(), input, dictionary, 1), "one of them");
      }
    }
  }
}

TEST(ParallelIdentity, SizesAtEverySeam) {
  // Segments of 4, 8 and 12 KiB: every size a few bytes around a seam, around
  // the held-back bytes after it, and a whole chunk on.
  const Bytes source = Mixture(64 * 1024 + 8192, 11);
  for (const unsigned dictionary : kDictionaries) {
    for (const uint32_t segment : {4096u, 8192u, 12288u}) {
      CompressorPtr c = Threaded(3, segment);
      for (const size_t seam : {3 * segment, 4 * segment, 5 * segment}) {
        for (const long delta : {-4096L, -518L, -517L, -516L, -515L, -2L, -1L, 0L, 1L, 2L, 515L,
                                 516L, 517L, 518L, 4096L}) {
          const size_t size = static_cast<size_t>(static_cast<long>(seam) + delta);
          const Bytes input(source.begin(), source.begin() + static_cast<ptrdiff_t>(size));
          SCOPED_TRACE(testing::Message() << "dictionary " << dictionary << ", segment " << segment
                                          << ", size " << size);
          ExpectSame(Single(input, dictionary), OneShot(c.get(), input, dictionary, 3), "one-shot");
        }
      }
    }
  }
}

TEST(ParallelIdentity, RunsAndPeriodsAcrossSeams) {
  // Every token a 516-byte match: neighbouring parses never meet, and the
  // calling thread codes on by itself.
  std::vector<Bytes> inputs = {Bytes(300 * 1024, 0), Bytes(300 * 1024 + 517, 0xAB)};
  for (const uint32_t period : {1u, 2u, 3u, 4u, 7u, 100u, 516u, 517u, 1000u, 4093u, 4095u}) {
    inputs.push_back(Periodic(200 * 1024 + period, period, period));
  }
  // Runs and periods that start and stop near seams.
  Bytes stitched = TextLike(16 * 1024 - 300, 3);
  for (int i = 0; i < 12; ++i) {
    const Bytes run = i % 2 == 0 ? Bytes(16 * 1024 + 600, static_cast<uint8_t>(i))
                                 : Periodic(16 * 1024 - 7, 3 + i, i);
    stitched.insert(stitched.end(), run.begin(), run.end());
  }
  inputs.push_back(stitched);
  for (const unsigned dictionary : kDictionaries) {
    for (const uint32_t segment : {4096u, 16384u}) {
      CompressorPtr c = Threaded(4, segment);
      for (const Bytes& input : inputs) {
        SCOPED_TRACE(testing::Message() << "dictionary " << dictionary << ", segment " << segment
                                        << ", size " << input.size());
        ExpectSame(Single(input, dictionary), OneShot(c.get(), input, dictionary, 4), "one-shot");
      }
    }
  }
}

TEST(ParallelIdentity, TheCorpus) {
  // The generated corpus (the same bytes on every commit) and the hard
  // cases, on segments from 4 KiB to the default.
  std::vector<corpus::CorpusFile> corpus = corpus::BuildCorpus(1 << 20);
  for (corpus::CorpusFile& file : corpus::BuildHardCases(1 << 20)) {
    corpus.push_back(std::move(file));
  }
  struct Setting {
    unsigned workers;
    uint32_t segment;
  };
  for (const Setting setting :
       {Setting{6, 64 * 1024}, Setting{3, 4096}, Setting{8, 12288}, Setting{2, 256 * 1024}}) {
    CompressorPtr c = Threaded(setting.workers, setting.segment);
    for (const corpus::CorpusFile& file : corpus) {
      const Bytes input(file.data.begin(), file.data.end());
      for (const unsigned dictionary : kDictionaries) {
        SCOPED_TRACE(testing::Message()
                     << file.name << ", dictionary " << dictionary << ", " << setting.workers
                     << " workers, segment " << setting.segment);
        ExpectSame(Single(input, dictionary), OneShot(c.get(), input, dictionary, setting.workers),
                   "one-shot");
      }
    }
  }
}

TEST(ParallelIdentity, RandomMixturesOnSmallSegments) {
  // Mixtures of random sizes on segments of 4 to 12 KiB, 2 to 8 workers and
  // every dictionary: hundreds of seams each, of every kind.
  Random rng(EnvOr("KX9_PARALLEL_SEED", 20));
  const unsigned rounds = EnvOr("KX9_PARALLEL_ROUNDS", 300);
  std::vector<CompressorPtr> compressors[9][4];
  for (unsigned round = 0; round < rounds; ++round) {
    const unsigned workers = rng.Between(2, 8);
    const uint32_t chunks = rng.Between(1, 3);
    const unsigned dictionary = kDictionaries[rng.Below(3)];
    const size_t size = rng.Between(workers * chunks * 4096, 400 * 1024);
    const Bytes input = Mixture(size, rng.Next());
    if (compressors[workers][chunks].empty()) {
      compressors[workers][chunks].push_back(Threaded(workers, chunks * 4096));
    }
    kx9_compressor* const c = compressors[workers][chunks][0].get();
    SCOPED_TRACE(testing::Message()
                 << "round " << round << ": " << workers << " workers, segment " << chunks * 4096
                 << ", dictionary " << dictionary << ", size " << size);
    ExpectSame(Single(input, dictionary), OneShot(c, input, dictionary, workers), "one-shot");
  }
}

TEST(ParallelIdentity, StreamingInRandomPieces) {
  Random rng(5);
  const std::vector<Bytes> inputs = {Mixture(300 * 1024, 1), Bytes(100 * 1024, 0),
                                     Mixture(16 * 1024, 2),  Bytes{},
                                     Mixture(5, 3),          Mixture(8 * 4096, 4)};
  for (const unsigned dictionary : kDictionaries) {
    for (const uint32_t segment : {4096u, 8192u, 65536u}) {
      for (const unsigned workers : {2u, 3u, 5u}) {
        CompressorPtr c = Threaded(workers, segment);
        for (const Bytes& input : inputs) {
          for (const size_t piece : {size_t{1000}, size_t{70000}}) {
            SCOPED_TRACE(testing::Message()
                         << "dictionary " << dictionary << ", segment " << segment << ", workers "
                         << workers << ", size " << input.size() << ", pieces " << piece);
            ExpectSame(Single(input, dictionary),
                       InPieces(c.get(), input, dictionary, workers, rng, piece), "streaming");
          }
        }
      }
    }
  }
}

TEST(ParallelIdentity, TooSmallADestinationFailsAndTheCompressorGoesOn) {
  const Bytes input = Mixture(200 * 1024, 9);
  CompressorPtr c = Threaded(4, 8192);
  const Bytes expected = Single(input, 4096);
  kx9_options options = KX9_OPTIONS_DEFAULT;
  options.workers = 4;
  for (const size_t capacity : {size_t{0}, size_t{1}, expected.size() / 2, expected.size() - 1}) {
    Bytes out(capacity + 1);
    EXPECT_EQ(kx9_get_error(kx9_compress(c.get(), &options, input.data(), input.size(), out.data(),
                                         capacity)),
              KX9_ERROR_DST_TOO_SMALL)
        << capacity;
  }
  Bytes exact(expected.size());
  EXPECT_EQ(kx9_compress(c.get(), &options, input.data(), input.size(), exact.data(), exact.size()),
            expected.size());
  EXPECT_TRUE(exact == expected);
}

TEST(ParallelIdentity, AFlushOnWorkersFailsAndTheStreamGoesOn) {
  const Bytes input = Mixture(100 * 1024, 11);
  CompressorPtr c = Threaded(4, 8192);
  kx9_options options = KX9_OPTIONS_DEFAULT;
  options.workers = 4;
  ASSERT_EQ(kx9_compress_begin(c.get(), &options), 0u);
  Bytes out(kx9_compress_bound(input.size()));
  kx9_out_buffer sink{out.data(), out.size(), 0};
  const size_t half = input.size() / 2;
  kx9_in_buffer first{input.data(), half, 0};
  ASSERT_FALSE(kx9_is_error(kx9_compress_stream(c.get(), &sink, &first, KX9_CONTINUE)));
  // The flush takes nothing and writes nothing; the stream stays the one
  // a single thread gives.
  const size_t written = sink.pos;
  kx9_in_buffer second{input.data() + half, input.size() - half, 0};
  EXPECT_EQ(kx9_get_error(kx9_compress_stream(c.get(), &sink, &second, KX9_FLUSH)),
            KX9_ERROR_STAGE);
  EXPECT_EQ(second.pos, 0u);
  EXPECT_EQ(sink.pos, written);
  size_t left;
  do {
    left = kx9_compress_stream(c.get(), &sink, &second, KX9_FINISH);
    ASSERT_FALSE(kx9_is_error(left));
  } while (left != 0);
  out.resize(sink.pos);
  ExpectSame(Single(input, 4096), out, "after a refused flush");
}

TEST(ParallelIdentity, WorkersAreMadeAtCreationAndBoundTheCalls) {
  kx9_options most = KX9_OPTIONS_DEFAULT;
  most.workers = 4;
  // Caller memory never holds threads.
  EXPECT_EQ(kx9_compressor_size(&most), 0u);
  std::vector<uint8_t> memory(1 << 20);
  EXPECT_EQ(kx9_compressor_init(memory.data(), memory.size(), &most), nullptr);
  CompressorPtr c(kx9_compressor_create(&most));
  ASSERT_NE(c, nullptr);
  kx9_options more = most;
  more.workers = 5;
  Bytes out(64);
  EXPECT_EQ(kx9_get_error(kx9_compress(c.get(), &more, "a", 1, out.data(), out.size())),
            KX9_ERROR_BEYOND_CONTEXT);
  EXPECT_EQ(kx9_get_error(kx9_compress_begin(c.get(), &more)), KX9_ERROR_BEYOND_CONTEXT);
  // A single-threaded compressor refuses workers too.
  CompressorPtr single(kx9_compressor_create(nullptr));
  EXPECT_EQ(kx9_get_error(kx9_compress(single.get(), &most, "a", 1, out.data(), out.size())),
            KX9_ERROR_BEYOND_CONTEXT);
  kx9_options tooMany = KX9_OPTIONS_DEFAULT;
  tooMany.workers = KX9_MAX_WORKERS + 1;
  EXPECT_EQ(kx9_compressor_create(&tooMany), nullptr);
}

TEST(ParallelIdentity, MemoryStaysWithinTheDocumentedBound) {
  // kx9.h: at most (N + 2) x (2.13 x S + 240 KB) + 220 KB.
  for (unsigned workers = 2; workers <= 16; ++workers) {
    for (const uint32_t segment : {4096u, 65536u, lib::kDefaultSegmentBytes}) {
      const double bound = (workers + 2) * (2.13 * segment + 240e3) + 220e3;
      EXPECT_LE(static_cast<double>(lib::ParallelEncoderMemory(workers, segment)), bound)
          << workers << " workers, segment " << segment;
    }
  }
}

}  // namespace
}  // namespace kx9

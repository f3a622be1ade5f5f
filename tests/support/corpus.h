// SPDX-License-Identifier: MIT
// The generated corpus: inputs of many kinds, the same bytes on every build.
//
// Every generator is a pure function of the size it is asked for: integer
// arithmetic on a fixed-seed kx9::Random, no floating point and no library
// distribution, so the same size gives the same bytes with any compiler and
// standard library, natively and in the Windows host tests. The tests use
// this corpus as it is; the benchmarks (bench/corpus.h) use the same
// generators and add files read from disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kx9::corpus {

struct CorpusFile {
  std::string name;
  std::vector<uint8_t> data;
};

// English-like prose: words drawn with a Zipf distribution (weight 1 / rank)
// from common English words and a long tail of made-up ones, in sentences and
// paragraphs wrapped at 72 columns.
std::vector<uint8_t> MakeText(size_t size);

// C++ source files: a licence line and a comment, includes, a namespace, and
// in it constants, structs and functions whose bodies nest loops, branches,
// declarations, calls and comments, with identifiers from a fixed vocabulary.
std::vector<uint8_t> MakeCxxSource(size_t size);

// One JSON event per line, as a web service's structured log writes them.
std::vector<uint8_t> MakeJsonLines(size_t size);

// Web server access log lines in the combined log format.
std::vector<uint8_t> MakeAccessLog(size_t size);

// Fixed-size 32-byte little-endian trade records: counters, slowly moving
// prices and times, small enumerations and text codes padded with zeros.
std::vector<uint8_t> MakeRecords(size_t size);

// Functions of x86-64-like instructions: prologues, moves and arithmetic
// through a few registers and stack slots, calls to earlier functions,
// branches, epilogues and alignment padding.
std::vector<uint8_t> MakeMachineCode(size_t size);

// Runs of one byte value, mostly short, some hundreds or thousands long.
std::vector<uint8_t> MakeRuns(size_t size);

// Uniformly random bytes: nothing to find.
std::vector<uint8_t> MakeRandom(size_t size);

// 16 KiB slices taken from `parts` in turn, each slice from further into its
// part, so that the kind of data changes every 16 KiB.
std::vector<uint8_t> MakeMix(const std::vector<CorpusFile>& parts, size_t size);

// The corpus, every file `fileSize` bytes: text, cxx-source, json,
// access-log, records, x86-code, runs, random, and the mix of them all.
std::vector<CorpusFile> BuildCorpus(size_t fileSize);

// --- Hard cases -------------------------------------------------------------
//
// Inputs that push a match finder and its choices to the edges.

// Uniformly random letters A, C, G and T: two bits of entropy per byte, and
// only short, accidental matches.
std::vector<uint8_t> MakeFourLetters(size_t size);

// Runs of one of three letters, each run a different letter from the one
// before: mostly 1 to 6 bytes long, some tens, a few thousands.
std::vector<uint8_t> MakeThreeLetterRuns(size_t size);

// Stretches of a random pattern of period 1 to 16 repeated, the pattern
// changing every few hundred to few thousand bytes.
std::vector<uint8_t> MakeShortPeriods(size_t size);

// Lower-case words in which short strings recur 129 to 160 bytes back, just
// beyond the near offsets, each such repeat also matching one byte longer,
// starting one position later, at a second distance of up to 160.
std::vector<uint8_t> MakeNearRepeats(size_t size);

// Runs of a single byte value hundreds to thousands of bytes long.
std::vector<uint8_t> MakeLongRuns(size_t size);

// The hard cases above, every one `fileSize` bytes.
std::vector<CorpusFile> BuildHardCases(size_t fileSize);

// --- Adversarial inputs -----------------------------------------------------
//
// Made against the default engine's match finder, and inputs on which a
// shortest-path parse relaxes many lengths per position.

// Every third position's 3-byte key drawn at random from the ~512 keys of one
// bucket of the 3-byte hash that the engine used before it keyed its hashes:
// with that hash each search there walked more than a thousand entries of
// other keys.
std::vector<uint8_t> MakeHash3Collisions(size_t size);

// The same for the 5-byte hash: every third position's 5-byte key in one of
// its buckets, each sharing two bytes with the key before.
std::vector<uint8_t> MakeHash5Collisions(size_t size);

// Long chains of near-equal keys: the five letters "query", then two random
// bytes, over and over. Every seventh position has the same 5-byte key, and a
// search there must compare all of them to find the one that agrees longest.
std::vector<uint8_t> MakeNearKeys(size_t size);

// Random letters a and b, repeating every `period` bytes (no repetition with
// `period` >= `size`).
std::vector<uint8_t> MakeTwoLetters(size_t size, size_t period);

// The binary de Bruijn sequence of order 12 in letters a and b, repeated:
// every 12-letter string once in each 4096 bytes.
std::vector<uint8_t> MakeDeBruijn(size_t size);

// The Thue-Morse sequence in letters a and b: no block repeats three times in
// a row.
std::vector<uint8_t> MakeThueMorse(size_t size);

// The Fibonacci word in letters a and b (each word the two before it
// concatenated): long repeats at ever longer distances, never periodic.
std::vector<uint8_t> MakeFibonacciWord(size_t size);

// `run` letters a and one b, repeated: a period one byte longer than `run`.
std::vector<uint8_t> MakeRunsThenOther(size_t size, uint32_t run);

// The adversarial inputs above, every one `fileSize` bytes (each is the same
// all through, so a short file shows its speed).
std::vector<CorpusFile> BuildAdversarialCases(size_t fileSize);

}  // namespace kx9::corpus

// SPDX-License-Identifier: MIT
// QAV_Compress from several threads at once: the inputs, the mix of calls and
// the check of each result against the decoder. Shared by the native test
// (std::thread) and the Windows host test (CreateThread under Wine), so it
// uses nothing but the standard library and the decoder.
//
// Calls on one work area that overlapped would mix two inputs' windows, index
// tables and output blocks; their streams would then fail to decode or decode
// to other data. With the calls serialised, every result must be either a
// stream that decodes to its own input or a verbatim copy where a copy is
// allowed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "tests/support/expand_buffer.h"
#include "tests/support/random.h"
#include "tests/support/test_data.h"

namespace kx9::overlap {

using kx9::Bytes;
using kx9::Random;

// Inputs of several kinds and sizes, from empty to a few chunks: text-like
// words, random bytes, runs, a short period and a few-letter alphabet. Both
// builds make the same inputs from the same seed.
inline std::vector<Bytes> Inputs() {
  const size_t sizes[] = {0, 1, 2, 7, 100, 515, 2047, 4095, 4096, 4097, 4612, 9000, 20000};
  std::vector<Bytes> inputs;
  Random rng(20261231);
  for (size_t size : sizes) {
    inputs.push_back(TextLike(rng, size));
    inputs.push_back(RandomBytes(rng, size));
    inputs.push_back(Runs(rng, size, 1, 600, 3));
    Bytes period(size);
    for (size_t i = 0; i < size; ++i) {
      period[i] = static_cast<uint8_t>("abcdefg"[i % 7]);
    }
    inputs.push_back(std::move(period));
    Bytes letters = RandomBytes(rng, size, 4);
    for (uint8_t& b : letters) {
      b = static_cast<uint8_t>('a' + b);
    }
    inputs.push_back(std::move(letters));
  }
  return inputs;
}

// One call of the mix: which input, which type, and how much room for the
// stream.
struct Call {
  int32_t type;
  size_t input;
  uint32_t capacity;
  bool mustCompress;  // the capacity leaves room for any stream of this input
  bool mustCopy;      // no stream can fit, or the type names no dictionary
};

// The `index`-th call of thread `thread`: mostly the two dictionaries, some
// verbatim types, and capacities from none to ample, with the tight ones
// around the input's length.
inline Call MakeCall(const std::vector<Bytes>& inputs, uint32_t thread, uint32_t index) {
  Random rng({thread, index});
  Call call{};
  call.input = rng.Below(static_cast<uint32_t>(inputs.size()));
  const auto length = static_cast<uint32_t>(inputs[call.input].size());
  const int32_t types[] = {1, 2, 1, 2, 1, 2, 0, 3};
  call.type = types[rng.Below(8)];
  // A stream takes at most 9 bits a byte plus header and end: length * 9 / 8
  // + 8 bytes is always enough.
  const uint32_t ample = length + length / 8 + 16;
  switch (rng.Below(6)) {
    case 0:
    case 1:
    case 2:
      call.capacity = ample + rng.Below(100);
      break;
    case 3:
      call.capacity = length;
      break;
    case 4:
      call.capacity = length == 0 ? 0 : length - 1;
      break;
    default:
      call.capacity = rng.Below(4);  // below the smallest stream
      break;
  }
  const bool compressing = call.type == 1 || call.type == 2;
  call.mustCompress = compressing && call.capacity >= ample;
  call.mustCopy = !compressing || call.capacity < 4;
  return call;
}

// An empty string when the result and destination of `call` are sound;
// otherwise what is wrong.
inline std::string Check(const Call& call, const Bytes& input, int32_t result,
                         const uint8_t* destination) {
  const auto length = static_cast<uint32_t>(input.size());
  const auto count = static_cast<uint32_t>(result);
  char text[200];
  std::vector<uint8_t> decoded;
  bool isStream = false;
  if (count <= call.capacity && call.type != 0 && call.type != 3) {
    const kx9::expand::ExpandResult expanded =
        kx9::expand::ExpandBuffer(std::span<const uint8_t>(destination, count), decoded);
    isStream = expanded.error == kx9::expand::ExpandError::kNone && decoded == input &&
               expanded.dictionarySize == (call.type == 1 ? 1024u : 4096u);
  }
  const bool isCopy = count == length && std::equal(input.begin(), input.end(), destination);
  if (call.mustCompress && !isStream) {
    std::snprintf(text, sizeof text,
                  "type %d, %u bytes, capacity %u: result %u is not a stream of the input",
                  call.type, length, call.capacity, count);
    return text;
  }
  if (call.mustCopy && !isCopy) {
    std::snprintf(text, sizeof text,
                  "type %d, %u bytes, capacity %u: result %u is not the verbatim copy", call.type,
                  length, call.capacity, count);
    return text;
  }
  if (!isStream && !isCopy) {
    std::snprintf(text, sizeof text,
                  "type %d, %u bytes, capacity %u: result %u is neither a stream of the input nor "
                  "its copy",
                  call.type, length, call.capacity, count);
    return text;
  }
  return {};
}

// Makes `calls` calls of thread `thread` through `compress` and returns the
// number of bad results; the first few are printed.
template <typename CompressFn>
int RunThread(CompressFn compress, const std::vector<Bytes>& inputs, uint32_t thread,
              uint32_t calls) {
  int failures = 0;
  Bytes destination;
  for (uint32_t i = 0; i < calls; ++i) {
    const Call call = MakeCall(inputs, thread, i);
    const Bytes& input = inputs[call.input];
    destination.assign(std::max<size_t>(input.size(), call.capacity) + 1, 0xEE);
    const int32_t result = compress(call.type, input.data(), static_cast<uint32_t>(input.size()),
                                    destination.data(), call.capacity);
    const std::string problem = Check(call, input, result, destination.data());
    if (!problem.empty() && failures++ < 5) {
      std::printf("thread %u, call %u: %s\n", thread, i, problem.c_str());
    }
  }
  return failures;
}

// --- Exact streams ---------------------------------------------------------------

// Inputs() with the last two bytes of each input of two bytes or more
// replaced by a pair of different bytes that occurs nowhere earlier in it.
// No match can then run through the input's last two bytes, so no search
// compares a byte past the end of the input, and the stream is the same
// whatever an earlier call left in the work area. Calls serialised in any
// order must then give each input exactly its stream.
inline std::vector<Bytes> HistoryFreeInputs() {
  std::vector<Bytes> inputs = Inputs();
  for (Bytes& data : inputs) {
    const size_t size = data.size();
    if (size < 2) {
      continue;  // no pair to match: a lone literal, or the empty stream
    }
    std::vector<bool> seen(65536, false);
    for (size_t i = 0; i + 3 < size; ++i) {
      seen[data[i] * 256u + data[i + 1]] = true;
    }
    uint32_t pair = 0x0102;
    while (seen[pair] || (pair >> 8) == (pair & 0xFF)) {
      ++pair;
    }
    data[size - 2] = static_cast<uint8_t>(pair >> 8);
    data[size - 1] = static_cast<uint8_t>(pair & 0xFF);
  }
  return inputs;
}

// The stream of each input with the 1024-byte dictionary ([0]) and the
// 4096-byte one ([1]), made one call after another.
struct SerialStreams {
  std::vector<Bytes> byType[2];
};

// Compresses every input with both types, one call after another, twice in
// opposite orders; an empty string when both passes agree (so each stream
// is indeed free of what the call before left), otherwise what differs.
template <typename CompressFn>
std::string MakeSerialStreams(CompressFn compress, const std::vector<Bytes>& inputs,
                              SerialStreams& streams) {
  Bytes out;
  auto run = [&](size_t input, int type) {
    const Bytes& data = inputs[input];
    out.assign(data.size() + data.size() / 8 + 16, 0);
    const auto length = static_cast<uint32_t>(data.size());
    const int32_t result =
        compress(type + 1, data.data(), length, out.data(), static_cast<uint32_t>(out.size()));
    return Bytes(out.begin(), out.begin() + static_cast<uint32_t>(result));
  };
  for (int type = 0; type < 2; ++type) {
    streams.byType[type].resize(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
      streams.byType[type][i] = run(i, type);
    }
  }
  for (int type = 1; type >= 0; --type) {
    for (size_t i = inputs.size(); i-- > 0;) {
      if (run(i, type) != streams.byType[type][i]) {
        char text[120];
        std::snprintf(text, sizeof text,
                      "input %zu (%zu bytes), type %d: the stream depends on the call before", i,
                      inputs[i].size(), type + 1);
        return text;
      }
    }
  }
  return {};
}

// Like RunThread, but each result must be exactly what the calls made one
// after another give: the input's stream when the type compresses and the
// stream fits, otherwise the verbatim copy.
template <typename CompressFn>
int RunThreadExact(CompressFn compress, const std::vector<Bytes>& inputs,
                   const SerialStreams& streams, uint32_t thread, uint32_t calls) {
  int failures = 0;
  Bytes destination;
  for (uint32_t i = 0; i < calls; ++i) {
    const Call call = MakeCall(inputs, thread, i);
    const Bytes& input = inputs[call.input];
    const bool compressing = call.type == 1 || call.type == 2;
    const Bytes* expected = &input;
    if (compressing && streams.byType[call.type - 1][call.input].size() <= call.capacity) {
      expected = &streams.byType[call.type - 1][call.input];
    }
    destination.assign(std::max<size_t>(input.size(), call.capacity) + 1, 0xEE);
    const int32_t result = compress(call.type, input.data(), static_cast<uint32_t>(input.size()),
                                    destination.data(), call.capacity);
    const bool exact = static_cast<uint32_t>(result) == expected->size() &&
                       std::equal(expected->begin(), expected->end(), destination.begin());
    if (!exact && failures++ < 5) {
      std::printf(
          "thread %u, call %u: type %d, %zu bytes, capacity %u: result %u is not the %s of %zu "
          "bytes that serial calls give\n",
          thread, i, call.type, input.size(), call.capacity, static_cast<uint32_t>(result),
          expected == &input ? "verbatim copy" : "stream", expected->size());
    }
  }
  return failures;
}

}  // namespace kx9::overlap

// SPDX-License-Identifier: MIT
// Prints the known streams (tests/support/known_streams.h) as JSON for the
// Python tests: name, dictionary, input and the stream in hex, and whether
// the stream is that of a reused work area (a `before` input), which a
// fresh compressor does not give. Where the table pins the tokens but not
// the bytes, the stream is the test writer's coding of the tokens; where it
// pins only the size, that is given too.
//
//   c++ -std=c++20 -I REPOSITORY known_streams_json.cpp && ./a.out
#include <cstdio>
#include <string>

#include "tests/support/known_streams.h"

namespace {

std::string Hex(const kx9::Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace

int main() {
  const std::vector<kx9::known::KnownStream> streams = kx9::known::KnownStreams();
  std::printf("[\n");
  for (size_t i = 0; i < streams.size(); ++i) {
    const kx9::known::KnownStream& known = streams[i];
    const kx9::Bytes stream =
        known.stream.empty()
            ? kx9::oracle::Encode(kx9::oracle::LowBitsFor(known.dictionarySize), known.tokens)
            : known.stream;
    std::printf(
        "  {\"name\": \"%s\", \"dictionary\": %u, \"reused\": %s, \"input\": \"%s\", "
        "\"stream\": \"%s\", \"from_tokens\": %s, \"size\": %zu}%s\n",
        known.name, static_cast<unsigned>(known.dictionarySize),
        known.before.empty() ? "false" : "true", Hex(known.input).c_str(), Hex(stream).c_str(),
        known.stream.empty() ? "true" : "false", known.Size(), i + 1 < streams.size() ? "," : "");
  }
  std::printf("]\n");
  return 0;
}

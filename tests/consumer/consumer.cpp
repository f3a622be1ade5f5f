// SPDX-License-Identifier: MIT
// A C++ program that uses the library kx9 through kx9.h alone: it streams a
// file through a compressor and an expander in fixed memory and checks that
// the data comes back, then sends it again as over a pipe, with a flush
// after every 4 KiB, checking that the receiver is never more than a token
// behind. Exit status 0 when all is right.
#include <kx9.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// As the deleter of a unique_ptr, this returns the context to the library on the early error
// returns in main too. unique_ptr skips it for a null pointer, so a failed create needs no special
// case.
struct CompressorFree {
  void operator()(kx9_compressor* c) const { kx9_compressor_free(c); }
};
struct ExpanderFree {
  void operator()(kx9_expander* e) const { kx9_expander_free(e); }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<unsigned char> input;
  if (argc > 1) {
    std::FILE* f = std::fopen(argv[1], "rb");
    if (f == nullptr) {
      std::perror(argv[1]);
      return 1;
    }
    unsigned char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
      input.insert(input.end(), buffer, buffer + n);
    }
    std::fclose(f);
  } else {
    // Each run of 4096 bytes moves the letters up by one, so the pattern repeats closely but
    // changes along the way. The highest value is 'd' + 24 = 124, since 99999 >> 12 is 24, which
    // still fits a byte.
    for (int i = 0; i < 100000; ++i) {
      input.push_back(static_cast<unsigned char>("abcabd"[i % 6] + (i >> 12)));
    }
  }
  const std::unique_ptr<kx9_compressor, CompressorFree> c(kx9_compressor_create(nullptr));
  const std::unique_ptr<kx9_expander, ExpanderFree> e(kx9_expander_create());
  if (!c || !e) {
    std::fprintf(stderr, "consumer: no memory\n");
    return 1;
  }
  // The fields are filled by position, starting with the struct's own size, so this list must
  // follow the declaration order in kx9.h.
  const kx9_options options = {sizeof(kx9_options), 1024, 0, 0};
  kx9_compress_begin(c.get(), &options);
  kx9_expand_begin(e.get());
  std::vector<unsigned char> back;
  unsigned char stream[1000];
  unsigned char data[3000];
  kx9_in_buffer in = {input.data(), input.size(), 0};
  size_t streamBytes = 0;
  // The whole input is offered at once; in.pos carries the progress from call to call while each
  // call gets an empty 1000-byte buffer. A result of 0 ends the loop.
  for (bool finished = false; !finished;) {
    kx9_out_buffer out = {stream, sizeof stream, 0};
    const size_t result = kx9_compress_stream(c.get(), &out, &in, KX9_FINISH);
    if (kx9_is_error(result)) {
      std::fprintf(stderr, "consumer: %s\n", kx9_result_string(result));
      return 1;
    }
    finished = result == 0;
    streamBytes += out.pos;
    kx9_in_buffer sin = {stream, out.pos, 0};
    for (;;) {
      kx9_out_buffer dout = {data, sizeof data, 0};
      const size_t r =
          kx9_expand_stream(e.get(), &dout, &sin, finished ? KX9_FINISH : KX9_CONTINUE);
      if (kx9_is_error(r)) {
        std::fprintf(stderr, "consumer: %s\n", kx9_result_string(r));
        return 1;
      }
      back.insert(back.end(), data, data + dout.pos);
      // Consumed input alone is no reason to stop: 1000 stream bytes can expand to more than the
      // 3000 that data holds, so the loop also waits for a call that yields nothing.
      if (dout.pos == 0 && sin.pos == sin.size)
        break;
    }
  }
  if (back != input) {
    std::fprintf(stderr, "consumer: the data differs\n");
    return 1;
  }
  std::printf("kx9 %s: %zu bytes -> %zu bytes and back\n", kx9_version_string(), input.size(),
              streamBytes);

  // As over a pipe: the default level, a flush after every 4 KiB of input.
  const std::unique_ptr<kx9_compressor, CompressorFree> sender(kx9_compressor_create(nullptr));
  if (!sender || kx9_compress_begin(sender.get(), nullptr) != 0 || kx9_expand_begin(e.get()) != 0) {
    std::fprintf(stderr, "consumer: no sender\n");
    return 1;
  }
  back.clear();
  for (size_t given = 0;;) {
    const size_t piece = std::min<size_t>(4096, input.size() - given);
    // Must be worked out before given advances. With 100000 bytes, 24 full pieces reach 98304 and
    // the remaining 1696 are the last; empty input gives one empty last piece.
    const bool last = piece == input.size() - given;
    kx9_in_buffer pin = {input.data() + given, piece, 0};
    given += piece;
    size_t result;
    // A non-zero result means output is still pending, so the call repeats with the same
    // directive, and pin keeps its position.
    do {
      kx9_out_buffer out = {stream, sizeof stream, 0};
      result = kx9_compress_stream(sender.get(), &out, &pin, last ? KX9_FINISH : KX9_FLUSH);
      if (kx9_is_error(result)) {
        std::fprintf(stderr, "consumer: %s\n", kx9_result_string(result));
        return 1;
      }
      kx9_in_buffer sin = {stream, out.pos, 0};
      for (;;) {
        kx9_out_buffer dout = {data, sizeof data, 0};
        const size_t r = kx9_expand_stream(e.get(), &dout, &sin, KX9_CONTINUE);
        if (kx9_is_error(r)) {
          std::fprintf(stderr, "consumer: %s\n", kx9_result_string(r));
          return 1;
        }
        back.insert(back.end(), data, data + dout.pos);
        // A completely filled buffer may mean more data is waiting, so only a partly filled one
        // ends the loop.
        if (dout.pos < dout.size)
          break;
      }
    } while (result != 0);
    // The size test comes first because the unsigned subtraction would otherwise wrap and
    // std::equal could run past input. At given = 4096, 3578 bytes received pass and 3577 fail.
    if (back.size() > given || given - back.size() > 518 ||
        !std::equal(back.begin(), back.end(), input.begin())) {
      std::fprintf(stderr, "consumer: after a flush at %zu the receiver has %zu bytes\n", given,
                   back.size());
      return 1;
    }
    if (last)
      break;
  }
  // The check inside the loop tolerates a lag even after the finish; this one demands every byte.
  if (back != input) {
    std::fprintf(stderr, "consumer: the flushed data differs\n");
    return 1;
  }
  std::printf("kx9 %s: sent with a flush every 4 KiB and received\n", kx9_version_string());
  return 0;
}

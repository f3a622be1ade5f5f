// SPDX-License-Identifier: MIT
// A C++ program that uses the library kx9 through kx9.h alone: it streams a
// file through a compressor and an expander in fixed memory and checks that
// the data comes back. Exit status 0 when all is right.
#include <kx9.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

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
  const kx9_options options = {sizeof(kx9_options), 1024, 0, 0};
  kx9_compress_begin(c.get(), &options);
  kx9_expand_begin(e.get());
  std::vector<unsigned char> back;
  unsigned char stream[1000];
  unsigned char data[3000];
  kx9_in_buffer in = {input.data(), input.size(), 0};
  size_t streamBytes = 0;
  for (bool finished = false; !finished;) {
    kx9_out_buffer out = {stream, sizeof stream, 0};
    const size_t result = kx9_compress_stream(c.get(), &out, &in, KX9_FINISH);
    if (kx9_is_error(result)) {
      std::fprintf(stderr, "consumer: %s\n", kx9_error_string(kx9_get_error(result)));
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
        std::fprintf(stderr, "consumer: %s\n", kx9_error_string(kx9_get_error(r)));
        return 1;
      }
      back.insert(back.end(), data, data + dout.pos);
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
  return 0;
}

// SPDX-License-Identifier: MIT
/* A C program that uses the library kx9 through kx9.h alone: it compresses
 * a buffer one-shot and as a stream in small pieces, expands both, and tells
 * a damaged stream from a truncated one. Exit status 0 when all is right. */
#include <stdio.h>
#include <string.h>

#include <kx9.h>

static unsigned char input[20000];
static unsigned char stream[30000];
static unsigned char streamed[30000];
static unsigned char data[20000];
static unsigned char compressor_memory[1 << 21]; /* kx9_compressor_size() is about 1 MB */
static unsigned char expander_memory[60000];

static int fail(const char* what, size_t result) {
  fprintf(stderr, "consumer: %s: %s\n", what, kx9_error_string(kx9_get_error(result)));
  return 1;
}

int main(void) {
  size_t i;
  size_t size;
  size_t result;
  size_t streamed_size = 0;
  kx9_compressor* c;
  kx9_expander* e;
  kx9_report report;
  kx9_in_buffer in;
  kx9_options options = KX9_OPTIONS_DEFAULT;

  if (kx9_version_number() != KX9_VERSION_NUMBER) {
    fprintf(stderr, "consumer: header %s, library %s\n", KX9_VERSION_STRING, kx9_version_string());
    return 1;
  }
  for (i = 0; i < sizeof input; ++i) {
    input[i] = (unsigned char)("kx9 streams in fixed memory. "[i % 29] + (i / 1000) % 3);
  }
  if (kx9_compressor_size(NULL) > sizeof compressor_memory ||
      kx9_expander_size() > sizeof expander_memory) {
    fprintf(stderr, "consumer: a context needs more memory than expected\n");
    return 1;
  }
  c = kx9_compressor_init(compressor_memory, sizeof compressor_memory, NULL);
  e = kx9_expander_init(expander_memory, sizeof expander_memory);
  if (c == NULL || e == NULL) {
    fprintf(stderr, "consumer: init failed\n");
    return 1;
  }

  size = kx9_compress(c, &options, input, sizeof input, stream, sizeof stream);
  if (kx9_is_error(size))
    return fail("compress", size);

  /* The same stream, 100 bytes in and 64 out at a time. */
  if (kx9_is_error(result = kx9_compress_begin(c, NULL)))
    return fail("begin", result);
  in.src = input;
  in.size = 0;
  in.pos = 0;
  do {
    kx9_out_buffer out;
    kx9_end_directive end = KX9_CONTINUE;
    if (in.pos == in.size && in.size < sizeof input) {
      in.size = in.size + 100 < sizeof input ? in.size + 100 : sizeof input;
    }
    if (in.size == sizeof input)
      end = KX9_FINISH;
    out.dst = streamed + streamed_size;
    out.size = 64;
    out.pos = 0;
    result = kx9_compress_stream(c, &out, &in, end);
    if (kx9_is_error(result))
      return fail("compress_stream", result);
    streamed_size += out.pos;
    if (end == KX9_FINISH && in.pos == in.size && result == 0)
      break;
  } while (1);
  if (streamed_size != size || memcmp(streamed, stream, size) != 0) {
    fprintf(stderr, "consumer: the streamed stream differs\n");
    return 1;
  }

  result = kx9_expand(e, stream, size, data, sizeof data, &report);
  if (kx9_is_error(result))
    return fail("expand", result);
  if (result != sizeof input || memcmp(data, input, sizeof input) != 0) {
    fprintf(stderr, "consumer: the data differs\n");
    return 1;
  }

  /* Cut short, the stream is truncated; with a bad header, it is damaged. */
  result = kx9_expand(e, stream, size / 2, data, sizeof data, &report);
  if (kx9_get_error(result) != KX9_ERROR_TRUNCATED || report.stream_offset != size / 2) {
    fprintf(stderr, "consumer: a cut stream gave: %s\n", kx9_error_string(report.error));
    return 1;
  }
  stream[1] = 9;
  result = kx9_expand(e, stream, size, data, sizeof data, &report);
  if (kx9_get_error(result) != KX9_ERROR_BAD_DICTIONARY || report.stream_offset != 1) {
    fprintf(stderr, "consumer: a bad header gave: %s\n", kx9_error_string(report.error));
    return 1;
  }
  printf("kx9 %s: %u bytes -> %u bytes and back\n", kx9_version_string(), (unsigned)sizeof input,
         (unsigned)size);
  return 0;
}

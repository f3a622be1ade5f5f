// SPDX-License-Identifier: MIT
/* A C program that uses the library kx9 through kx9.h alone: it compresses
 * a buffer one-shot and as a stream in small pieces, expands both, finds the
 * data's size when the destination is too small, flushes a stream at level
 * 1 and expands what each flush pushed out, and tells a damaged stream from
 * a truncated one. Exit status 0 when all is right. */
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
  fprintf(stderr, "consumer: %s: %s\n", what, kx9_result_string(result));
  return 1;
}

int main(void) {
  size_t i;
  size_t size;
  size_t result;
  size_t streamed_size = 0;
  size_t given;
  size_t received = 0;
  kx9_options fast = KX9_OPTIONS_DEFAULT;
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

  /* Too small a destination: the size comes from decoding alone. */
  result = kx9_expand(e, stream, size, data, 100, NULL);
  if (kx9_get_error(result) != KX9_ERROR_DST_TOO_SMALL)
    return fail("expand into 100 bytes", result);
  result = kx9_expanded_size(e, stream, size, NULL);
  if (result != sizeof input)
    return fail("expanded_size", result);

  /* Level 1 flushed every 1000 bytes: after each flush, the bytes out so
   * far expand to all the input but at most its last token. */
  fast.level = KX9_LEVEL_FAST;
  c = kx9_compressor_init(compressor_memory, sizeof compressor_memory, &fast);
  if (c == NULL || kx9_is_error(result = kx9_compress_begin(c, &fast)) ||
      kx9_is_error(result = kx9_expand_begin(e)))
    return fail("begin at level 1", result);
  streamed_size = 0;
  for (given = 0; given < sizeof input; given += 1000) {
    kx9_out_buffer out;
    kx9_out_buffer back;
    kx9_in_buffer sin;
    in.src = input + given;
    in.size = 1000;
    in.pos = 0;
    out.dst = streamed + streamed_size;
    out.size = sizeof streamed - streamed_size;
    out.pos = 0;
    result = kx9_compress_stream(c, &out, &in, KX9_FLUSH);
    if (result != 0)
      return fail("compress_stream with KX9_FLUSH", result);
    sin.src = streamed + streamed_size;
    sin.size = out.pos;
    sin.pos = 0;
    streamed_size += out.pos;
    back.dst = data + received;
    back.size = sizeof data - received;
    back.pos = 0;
    result = kx9_expand_stream(e, &back, &sin, KX9_CONTINUE);
    if (kx9_is_error(result))
      return fail("expand_stream after a flush", result);
    received += back.pos;
    if (given + 1000 - received > 518 || memcmp(data, input, received) != 0) {
      fprintf(stderr, "consumer: after a flush at %u only %u bytes expand\n",
              (unsigned)(given + 1000), (unsigned)received);
      return 1;
    }
  }
  {
    kx9_out_buffer out;
    kx9_in_buffer none = {NULL, 0, 0};
    out.dst = streamed + streamed_size;
    out.size = sizeof streamed - streamed_size;
    out.pos = 0;
    if ((result = kx9_compress_stream(c, &out, &none, KX9_FINISH)) != 0)
      return fail("finish", result);
    streamed_size += out.pos;
  }
  result = kx9_expand(e, streamed, streamed_size, data, sizeof data, NULL);
  if (result != sizeof input || memcmp(data, input, sizeof input) != 0)
    return fail("expand the flushed stream", result);

  /* Errors are their codes negated. */
  if (!kx9_is_error((size_t)0 - KX9_ERROR_MAX_CODE) || kx9_is_error(sizeof input) ||
      strcmp(kx9_result_string(sizeof input), "no error") != 0) {
    fprintf(stderr, "consumer: results are not coded as the header says\n");
    return 1;
  }

  /* Cut short, the stream is truncated; with a bad header, it is damaged. */
  result = kx9_expand(e, stream, size / 2, data, sizeof data, &report);
  if (result != (size_t)0 - KX9_ERROR_TRUNCATED || report.stream_offset != size / 2) {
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

// SPDX-License-Identifier: MIT
// The C library's side of bench.py: times kx9_compress and kx9_expand on
// each file, with one compressor and one expander made beforehand, as a C
// program would use them. Prints one line per file and level:
//
//   FILE LEVEL SIZE STREAM_SIZE COMPRESS_SECONDS EXPAND_SECONDS
//
// with the median of REPEAT runs of each call.
//
//   c_bench REPEAT LEVEL[,LEVEL...] FILE...
#define _POSIX_C_SOURCE 199309L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kx9.h"

// Only the difference between two results means anything, as the clock counts from an unspecified
// start. Being monotonic, it does not jump when the system time is set.
static double Now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// Gives -1, 0 or 1 for qsort: 0.2 against 0.5 is 0 - 1 = -1. A plain difference cut to int would
// make those two times equal.
static int CompareDoubles(const void* a, const void* b) {
  const double x = *(const double*)a;
  const double y = *(const double*)b;
  return (x > y) - (x < y);
}

// Sorts the caller's array in place and needs a count of at least 1. Five values give values[2];
// four give the mean of values[1] and values[2].
static double Median(double* values, int count) {
  qsort(values, (size_t)count, sizeof values[0], CompareDoubles);
  return count % 2 != 0 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

// The caller frees the result. NULL means the file did not open or memory ran out; in the first
// case `size` is left unset. An empty file gives a buffer and size 0.
static unsigned char* ReadFile(const char* name, size_t* size) {
  FILE* f = fopen(name, "rb");
  if (f == NULL) {
    return NULL;
  }
  size_t capacity = 1 << 20;
  size_t used = 0;
  unsigned char* data = malloc(capacity);
  size_t got;
  while (data != NULL && (got = fread(data + used, 1, capacity - used, f)) > 0) {
    used += got;
    if (used == capacity) {
      capacity *= 2;
      unsigned char* grown = realloc(data, capacity);
      // A failed realloc leaves the old block allocated, so it is freed here; the NULL then stored
      // in `data` ends the loop and becomes the result.
      if (grown == NULL) {
        free(data);
      }
      data = grown;
    }
  }
  fclose(f);
  *size = used;
  return data;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: c_bench REPEAT LEVEL[,LEVEL...] FILE...\n");
    return 2;
  }
  const int repeat = atoi(argv[1]);
  double* times = malloc(sizeof(double) * (size_t)(repeat > 0 ? repeat : 1));
  kx9_options most = KX9_OPTIONS_DEFAULT;
  // Made for the highest level, so that this one compressor can serve every level in the list.
  most.level = KX9_LEVEL_BEST;
  kx9_compressor* compressor = kx9_compressor_create(&most);
  kx9_expander* expander = kx9_expander_create();
  if (repeat <= 0 || times == NULL || compressor == NULL || expander == NULL) {
    fprintf(stderr, "c_bench: bad repeat count or no memory\n");
    return 2;
  }
  for (int i = 3; i < argc; ++i) {
    size_t size = 0;
    unsigned char* data = ReadFile(argv[i], &size);
    const size_t bound = kx9_compress_bound(size);
    unsigned char* stream = malloc(bound);
    // The extra byte keeps the request above zero for an empty file, where malloc(0) may return
    // NULL.
    unsigned char* back = malloc(size + 1);
    if (data == NULL || stream == NULL || back == NULL) {
      fprintf(stderr, "c_bench: cannot read %s\n", argv[i]);
      return 1;
    }
    // strtok overwrites the commas, so each file splits a fresh copy; cutting up argv[2] itself
    // would leave "1,9" as "1" for the second file.
    char levels[256];
    snprintf(levels, sizeof levels, "%s", argv[2]);
    for (char* level = strtok(levels, ","); level != NULL; level = strtok(NULL, ",")) {
      kx9_options options = KX9_OPTIONS_DEFAULT;
      options.level = atoi(level);
      size_t stream_size = 0;
      for (int r = 0; r < repeat; ++r) {
        const double start = Now();
        stream_size = kx9_compress(compressor, &options, data, size, stream, bound);
        times[r] = Now() - start;
      }
      const double compress_time = Median(times, repeat);
      size_t expanded = 0;
      for (int r = 0; r < repeat; ++r) {
        const double start = Now();
        expanded = kx9_expand(expander, stream, stream_size, back, size + 1, NULL);
        times[r] = Now() - start;
      }
      const double expand_time = Median(times, repeat);
      // Checked outside the timed calls, on the last run's output. The sizes are compared before
      // memcmp reads `size` bytes of both buffers.
      if (kx9_is_error(stream_size) || expanded != size || memcmp(back, data, size) != 0) {
        fprintf(stderr, "c_bench: %s at level %s does not come back\n", argv[i], level);
        return 1;
      }
      printf("%s %d %zu %zu %.9f %.9f\n", argv[i], options.level, size, stream_size, compress_time,
             expand_time);
    }
    free(data);
    free(stream);
    free(back);
  }
  kx9_compressor_free(compressor);
  kx9_expander_free(expander);
  free(times);
  return 0;
}

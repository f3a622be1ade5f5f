// SPDX-License-Identifier: MIT
// _kx9: the library's compressor and expander (kx9.h) as Python objects.
//
// Every call into the library runs with the GIL released, so threads that
// compress or expand different buffers run in parallel. A Compressor or a
// Decompressor serves one call at a time: a second thread that calls it
// while it works gets a RuntimeError rather than a share of its state.
//
// The objects follow the standard library's compression modules: a
// Compressor's compress() returns what is ready and flush() ends the stream;
// a Decompressor takes one stream in pieces and bounds each call's output by
// max_length, keeping the input it has not used for the next call.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pythread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "kx9.h"

// The exception and the enum of the library's faults, made at import.
static PyObject* kx9_error_type;
static PyObject* kx9_fault_type;
static PyObject* kx9_compressor_type;
static PyObject* kx9_decompressor_type;

// --- Errors ---------------------------------------------------------------

// The library's results as the members of kx9.Fault, named as in kx9.h
// without the KX9_ERROR_ prefix.
static const struct {
  const char* name;
  kx9_error code;
} kFaults[] = {
    {"BAD_OPTIONS", KX9_ERROR_BAD_OPTIONS},
    {"BAD_ARGUMENT", KX9_ERROR_BAD_ARGUMENT},
    {"STAGE", KX9_ERROR_STAGE},
    {"DST_TOO_SMALL", KX9_ERROR_DST_TOO_SMALL},
    {"BAD_HEADER", KX9_ERROR_BAD_HEADER},
    {"BAD_DICTIONARY", KX9_ERROR_BAD_DICTIONARY},
    {"TRUNCATED", KX9_ERROR_TRUNCATED},
    {"DISTANCE_BEFORE_START", KX9_ERROR_DISTANCE_BEFORE_START},
    {"NONZERO_PADDING", KX9_ERROR_NONZERO_PADDING},
    {"TRAILING_BYTES", KX9_ERROR_TRAILING_BYTES},
    {"BEYOND_CONTEXT", KX9_ERROR_BEYOND_CONTEXT},
};

// A new KX9Error for `code`, with the library's words. A stream fault
// (`placed`) also carries the stream offset where it lies and the data bytes
// the stream yields before it; other errors carry None for both.
static PyObject* NewError(kx9_error code, int placed, uint64_t offset, uint64_t data_bytes) {
  PyObject* message;
  if (placed) {
    message = PyUnicode_FromFormat("%s (stream offset %llu, after %llu data bytes)",
                                   kx9_error_string(code), (unsigned long long)offset,
                                   (unsigned long long)data_bytes);
  } else {
    message = PyUnicode_FromString(kx9_error_string(code));
  }
  if (message == NULL) {
    return NULL;
  }
  PyObject* error = PyObject_CallOneArg(kx9_error_type, message);
  Py_DECREF(message);
  if (error == NULL) {
    return NULL;
  }
  PyObject* fault = PyObject_CallFunction(kx9_fault_type, "i", (int)code);
  if (fault == NULL) {
    // A code this module does not name: the number itself.
    PyErr_Clear();
    fault = PyLong_FromLong((long)code);
  }
  PyObject* offset_value = placed ? PyLong_FromUnsignedLongLong(offset) : Py_NewRef(Py_None);
  PyObject* data_value = placed ? PyLong_FromUnsignedLongLong(data_bytes) : Py_NewRef(Py_None);
  if (fault == NULL || offset_value == NULL || data_value == NULL ||
      PyObject_SetAttrString(error, "fault", fault) < 0 ||
      PyObject_SetAttrString(error, "offset", offset_value) < 0 ||
      PyObject_SetAttrString(error, "data_bytes", data_value) < 0) {
    Py_CLEAR(error);
  }
  Py_XDECREF(fault);
  Py_XDECREF(offset_value);
  Py_XDECREF(data_value);
  return error;
}

static void RaiseError(kx9_error code, int placed, uint64_t offset, uint64_t data_bytes) {
  PyObject* error = NewError(code, placed, offset, data_bytes);
  if (error != NULL) {
    PyErr_SetObject((PyObject*)Py_TYPE(error), error);
    Py_DECREF(error);
  }
}

// An error result of a call that only misuse could cause (the module checks
// every argument first): reported as the library gives it.
static void RaiseResult(size_t result) {
  RaiseError(kx9_get_error(result), 0, 0, 0);
}

// --- Arguments --------------------------------------------------------------

// Fills `options` from the Python arguments: level None or 0 to 9,
// dictionary 1024, 2048 or 4096 (NULL: 4096).
static int ParseOptions(PyObject* level, PyObject* dictionary, kx9_options* options) {
  const kx9_options defaults = KX9_OPTIONS_DEFAULT;
  *options = defaults;
  if (level != NULL && level != Py_None) {
    if (!PyLong_Check(level)) {
      PyErr_Format(PyExc_TypeError, "level must be an int or None, not %.200s",
                   Py_TYPE(level)->tp_name);
      return -1;
    }
    int overflow = 0;
    const long value = PyLong_AsLongAndOverflow(level, &overflow);
    if (value == -1 && PyErr_Occurred()) {
      return -1;
    }
    if (overflow != 0 || value < KX9_LEVEL_DEFAULT || value > KX9_LEVEL_BEST) {
      PyErr_Format(PyExc_ValueError,
                   "level must be between 0 and 9, or None for the default stream, not %R", level);
      return -1;
    }
    options->level = (int)value;
  }
  if (dictionary != NULL) {
    if (!PyLong_Check(dictionary)) {
      PyErr_Format(PyExc_TypeError, "dictionary must be an int, not %.200s",
                   Py_TYPE(dictionary)->tp_name);
      return -1;
    }
    int overflow = 0;
    const long value = PyLong_AsLongAndOverflow(dictionary, &overflow);
    if (value == -1 && PyErr_Occurred()) {
      return -1;
    }
    if (overflow != 0 || (value != 1024 && value != 2048 && value != 4096)) {
      PyErr_Format(PyExc_ValueError, "dictionary must be 1024, 2048 or 4096, not %R", dictionary);
      return -1;
    }
    options->dictionary_size = (unsigned)value;
  }
  return 0;
}

// Takes an object's lock without waiting; a RuntimeError when another
// thread holds it.
static int Enter(PyThread_type_lock lock, const char* what) {
  if (PyThread_acquire_lock(lock, NOWAIT_LOCK) != PY_LOCK_ACQUIRED) {
    PyErr_Format(PyExc_RuntimeError, "%s is in use by another thread", what);
    return -1;
  }
  return 0;
}

// --- Output -----------------------------------------------------------------

// A bytes object that a call's output grows into, up to a limit.
typedef struct {
  PyObject* bytes;
  size_t limit;
} Output;

// Output grows by at least this much, and then by doubling.
#define KX9_MIN_GROWTH ((size_t)32768)

static size_t MinSize(size_t a, size_t b) {
  return a < b ? a : b;
}

// Starts with room for `capacity` bytes (at most `limit`), and points `out`
// at it. The bytes object always has room for one byte, so that an output
// of limit 0 is a bytes object of its own too.
static int OutputStart(Output* output, size_t capacity, size_t limit, kx9_out_buffer* out) {
  if (limit > (size_t)PY_SSIZE_T_MAX) {
    limit = (size_t)PY_SSIZE_T_MAX;
  }
  capacity = MinSize(capacity, limit);
  output->limit = limit;
  output->bytes = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)(capacity == 0 ? 1 : capacity));
  if (output->bytes == NULL) {
    return -1;
  }
  out->dst = PyBytes_AS_STRING(output->bytes);
  out->size = capacity;
  out->pos = 0;
  return 0;
}

// Whether the output may still grow.
static int OutputCanGrow(const Output* output, const kx9_out_buffer* out) {
  return out->size < output->limit;
}

static int OutputGrow(Output* output, kx9_out_buffer* out) {
  size_t grown = out->size < KX9_MIN_GROWTH ? out->size + KX9_MIN_GROWTH : out->size * 2;
  if (grown < out->size || grown > output->limit) {
    grown = output->limit;
  }
  if (_PyBytes_Resize(&output->bytes, (Py_ssize_t)grown) < 0) {
    return -1;
  }
  out->dst = PyBytes_AS_STRING(output->bytes);
  out->size = grown;
  return 0;
}

// The bytes written, as the result; takes the output's reference.
static PyObject* OutputFinish(Output* output, const kx9_out_buffer* out) {
  if (_PyBytes_Resize(&output->bytes, (Py_ssize_t)out->pos) < 0) {
    return NULL;
  }
  return output->bytes;
}

// A first guess at the data of `size` stream bytes: most data is a few times
// its stream.
static size_t ExpansionGuess(size_t size) {
  const size_t guess = size > SIZE_MAX / 4 ? SIZE_MAX : size * 4;
  return guess < KX9_MIN_GROWTH ? KX9_MIN_GROWTH : guess;
}

// --- Compressor ---------------------------------------------------------------

typedef struct {
  PyObject ob_base;
  kx9_compressor* compressor;
  PyThread_type_lock lock;
  int flushed;
} CompressorObject;

// Gives the compressor's stream for the input at `src` (all of it when `end`
// is KX9_FINISH, with the rest of the stream).
static PyObject* RunCompressor(kx9_compressor* compressor, const void* src, size_t size,
                               kx9_end_directive end) {
  // A stream holds at most kx9_compress_bound() bytes of its input; more
  // comes only when a piece held from an earlier call is coded now.
  const size_t bound = kx9_compress_bound(size);
  if (bound == 0) {
    return PyErr_NoMemory();
  }
  Output output;
  kx9_out_buffer out;
  if (OutputStart(&output, bound, SIZE_MAX, &out) < 0) {
    return NULL;
  }
  kx9_in_buffer in = {src, size, 0};
  for (;;) {
    size_t result;
    Py_BEGIN_ALLOW_THREADS;
    result = kx9_compress_stream(compressor, &out, &in, end);
    Py_END_ALLOW_THREADS;
    if (kx9_is_error(result)) {
      RaiseResult(result);
      Py_DECREF(output.bytes);
      return NULL;
    }
    // 0 means that every input byte is taken and nothing waits for room
    // (and, with KX9_FINISH, that the stream is complete).
    if (result == 0 && in.pos == in.size) {
      return OutputFinish(&output, &out);
    }
    if (OutputGrow(&output, &out) < 0) {
      Py_DECREF(output.bytes);
      return NULL;
    }
  }
}

static PyObject* Compressor_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static char* keywords[] = {"level", "dictionary", NULL};
  PyObject* level = Py_None;
  PyObject* dictionary = NULL;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OO:Compressor", keywords, &level, &dictionary)) {
    return NULL;
  }
  kx9_options options;
  if (ParseOptions(level, dictionary, &options) < 0) {
    return NULL;
  }
  CompressorObject* self = (CompressorObject*)type->tp_alloc(type, 0);
  if (self == NULL) {
    return NULL;
  }
  self->lock = PyThread_allocate_lock();
  if (self->lock == NULL) {
    Py_DECREF(self);
    return PyErr_NoMemory();
  }
  kx9_compressor* compressor;
  size_t begun = 0;
  Py_BEGIN_ALLOW_THREADS;
  compressor = kx9_compressor_create(&options);
  if (compressor != NULL) {
    begun = kx9_compress_begin(compressor, &options);
  }
  Py_END_ALLOW_THREADS;
  self->compressor = compressor;
  if (compressor == NULL) {
    Py_DECREF(self);
    return PyErr_NoMemory();
  }
  if (kx9_is_error(begun)) {
    RaiseResult(begun);
    Py_DECREF(self);
    return NULL;
  }
  return (PyObject*)self;
}

static void Compressor_dealloc(CompressorObject* self) {
  kx9_compressor_free(self->compressor);
  if (self->lock != NULL) {
    PyThread_free_lock(self->lock);
  }
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free((PyObject*)self);
  Py_DECREF(type);
}

PyDoc_STRVAR(Compressor_compress_doc,
             "compress($self, data, /)\n--\n\n"
             "Give data to the compressor and return the stream bytes that are ready.\n\n"
             "The compressor codes its input in pieces and keeps the start of the next\n"
             "piece, so a call may return b''. Join the results of every compress()\n"
             "call and of flush() to get the whole stream.");

static PyObject* Compressor_compress(CompressorObject* self, PyObject* data) {
  Py_buffer view;
  if (PyObject_GetBuffer(data, &view, PyBUF_SIMPLE) < 0) {
    return NULL;
  }
  PyObject* result = NULL;
  if (Enter(self->lock, "Compressor") == 0) {
    if (self->flushed) {
      PyErr_SetString(PyExc_ValueError, "Compressor has been flushed");
    } else {
      result = RunCompressor(self->compressor, view.buf, (size_t)view.len, KX9_CONTINUE);
    }
    PyThread_release_lock(self->lock);
  }
  PyBuffer_Release(&view);
  return result;
}

PyDoc_STRVAR(Compressor_flush_doc,
             "flush($self, /)\n--\n\n"
             "End the stream and return its remaining bytes.\n\n"
             "The compressor cannot be used after this: further compress() or flush()\n"
             "calls raise ValueError.");

static PyObject* Compressor_flush(CompressorObject* self, PyObject* Py_UNUSED(ignored)) {
  if (Enter(self->lock, "Compressor") < 0) {
    return NULL;
  }
  PyObject* result = NULL;
  if (self->flushed) {
    PyErr_SetString(PyExc_ValueError, "Repeated call to flush()");
  } else {
    self->flushed = 1;
    result = RunCompressor(self->compressor, NULL, 0, KX9_FINISH);
  }
  PyThread_release_lock(self->lock);
  return result;
}

static PyMethodDef Compressor_methods[] = {
    {"compress", (PyCFunction)Compressor_compress, METH_O, Compressor_compress_doc},
    {"flush", (PyCFunction)Compressor_flush, METH_NOARGS, Compressor_flush_doc},
    {NULL, NULL, 0, NULL},
};

PyDoc_STRVAR(Compressor_doc,
             "Compressor(level=None, dictionary=4096)\n--\n\n"
             "Create a compressor object for compressing data incrementally.\n\n"
             "level is None or 0 for the default stream (byte for byte the stream of the\n"
             "kx9_cmp module), or 1 (fastest) to 9 (smallest). dictionary is 1024, 2048\n"
             "or 4096 bytes.\n\n"
             "Give the data to compress() in pieces of any size and end with flush(); the\n"
             "stream is the same as compress() of the whole data gives. For one buffer,\n"
             "use kx9.compress() instead.\n\n"
             "A compressor serves one call at a time: calling it from a second thread\n"
             "while a call is running raises RuntimeError.");

static PyType_Slot Compressor_slots[] = {
    {Py_tp_new, Compressor_new},
    {Py_tp_dealloc, Compressor_dealloc},
    {Py_tp_doc, (void*)Compressor_doc},
    {Py_tp_methods, Compressor_methods},
    {0, NULL},
};

static PyType_Spec Compressor_spec = {
    .name = "kx9.Compressor",
    .basicsize = sizeof(CompressorObject),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    .slots = Compressor_slots,
};

// --- Decompressor -------------------------------------------------------------

typedef struct {
  PyObject ob_base;
  kx9_expander* expander;
  PyThread_type_lock lock;
  // Stream bytes the expander has taken, in all calls.
  uint64_t taken;
  // Input the expander has not taken yet, kept for the next call: `input`
  // holds `input_capacity` bytes, the kept ones from input_start to
  // input_end.
  uint8_t* input;
  size_t input_capacity;
  size_t input_start;
  size_t input_end;
  // The stream's end has been seen: what follows is unused data. eof waits
  // until all the data has been returned as well.
  int ended;
  int eof;
  int needs_input;
  PyObject* unused_data;
  // The stream's fault, raised again by every later call.
  kx9_error fault;
  uint64_t fault_offset;
  uint64_t fault_data_bytes;
} DecompressorObject;

// Hands out what the expander holds after a fault, so that its report
// counts all the data before the fault.
static void DrainAfterFault(kx9_expander* expander) {
  uint8_t scratch[4096];
  kx9_out_buffer out;
  kx9_in_buffer in = {NULL, 0, 0};
  do {
    out.dst = scratch;
    out.size = sizeof scratch;
    out.pos = 0;
    (void)kx9_expand_stream(expander, &out, &in, KX9_CONTINUE);
  } while (out.pos == out.size);
}

// Makes `self->input` hold the `size` bytes at `src` (which may lie in it).
static int KeepInput(DecompressorObject* self, const uint8_t* src, size_t size) {
  if (size > self->input_capacity) {
    uint8_t* grown = (uint8_t*)PyMem_Malloc(size);
    if (grown == NULL) {
      PyErr_NoMemory();
      return -1;
    }
    memcpy(grown, src, size);
    PyMem_Free(self->input);
    self->input = grown;
    self->input_capacity = size;
  } else {
    memmove(self->input, src, size);
  }
  self->input_start = 0;
  self->input_end = size;
  return 0;
}

// Appends `size` bytes to the kept input, moving the kept bytes to the front
// or to a larger buffer when they do not fit behind it.
static int AppendInput(DecompressorObject* self, const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const size_t kept = self->input_end - self->input_start;
  if (size > self->input_capacity - self->input_end) {
    if (kept > SIZE_MAX - size) {
      PyErr_NoMemory();
      return -1;
    }
    if (kept + size <= self->input_capacity) {
      memmove(self->input, self->input + self->input_start, kept);
    } else {
      uint8_t* grown = (uint8_t*)PyMem_Malloc(kept + size);
      if (grown == NULL) {
        PyErr_NoMemory();
        return -1;
      }
      memcpy(grown, self->input + self->input_start, kept);
      PyMem_Free(self->input);
      self->input = grown;
      self->input_capacity = kept + size;
    }
    self->input_start = 0;
    self->input_end = kept;
  }
  memcpy(self->input + self->input_end, data, size);
  self->input_end += size;
  return 0;
}

static int AppendUnused(DecompressorObject* self, const uint8_t* data, size_t size) {
  PyObject* more = PyBytes_FromStringAndSize((const char*)data, (Py_ssize_t)size);
  if (more == NULL) {
    return -1;
  }
  PyBytes_ConcatAndDel(&self->unused_data, more);
  return self->unused_data == NULL ? -1 : 0;
}

// One decompress() call: the kept input and `data`, at most `limit` bytes
// of output.
static PyObject* RunDecompressor(DecompressorObject* self, const uint8_t* data, size_t size,
                                 size_t limit) {
  const uint8_t* src;
  size_t src_size;
  if (self->ended) {
    // Everything after the stream is unused; the call only hands out the
    // data still held.
    if (size != 0 && AppendUnused(self, data, size) < 0) {
      return NULL;
    }
    src = NULL;
    src_size = 0;
  } else if (self->input_end == self->input_start) {
    src = data;
    src_size = size;
  } else {
    if (AppendInput(self, data, size) < 0) {
      return NULL;
    }
    src = self->input + self->input_start;
    src_size = self->input_end - self->input_start;
  }
  const uint64_t base = self->taken;  // the stream offset of src[0]

  Output output;
  kx9_out_buffer out;
  if (OutputStart(&output, ExpansionGuess(src_size), limit, &out) < 0) {
    return NULL;
  }
  kx9_in_buffer in = {src, src_size, 0};
  int more_output = 0;  // the output is full and more data may be waiting
  for (;;) {
    size_t result;
    const size_t before = in.pos;
    Py_BEGIN_ALLOW_THREADS;
    result = kx9_expand_stream(self->expander, &out, &in, KX9_CONTINUE);
    Py_END_ALLOW_THREADS;
    self->taken += in.pos - before;
    const kx9_error error = kx9_get_error(result);
    if (error == KX9_ERROR_TRAILING_BYTES) {
      // The stream ended and more bytes follow it: they are unused data.
      // The data decoded before comes out in this and later calls.
      if (!self->ended) {
        kx9_report report;
        kx9_expander_report(self->expander, &report);
        const size_t skip = (size_t)(report.stream_offset - base);
        Py_SETREF(self->unused_data, PyBytes_FromStringAndSize((const char*)src + skip,
                                                               (Py_ssize_t)(src_size - skip)));
        if (self->unused_data == NULL) {
          Py_DECREF(output.bytes);
          return NULL;
        }
        self->ended = 1;
        in.src = NULL;
        in.size = 0;
        in.pos = 0;
      }
      if (out.pos < out.size) {
        self->eof = 1;
        break;
      }
    } else if (error != KX9_OK) {
      DrainAfterFault(self->expander);
      kx9_report report;
      kx9_expander_report(self->expander, &report);
      self->fault = error;
      self->fault_offset = report.stream_offset;
      self->fault_data_bytes = report.data_bytes;
      self->input_start = self->input_end = 0;
      Py_DECREF(output.bytes);
      RaiseError(error, 1, report.stream_offset, report.data_bytes);
      return NULL;
    } else if (result == 0) {
      // The end, and all the data written: the decoder takes no byte past
      // the stream without reporting trailing bytes.
      self->eof = 1;
      break;
    } else if (in.pos == in.size && out.pos < out.size) {
      break;  // every byte decoded: the stream goes on in later input
    }
    // The output is full.
    if (!OutputCanGrow(&output, &out)) {
      more_output = 1;
      break;
    }
    if (OutputGrow(&output, &out) < 0) {
      Py_DECREF(output.bytes);
      return NULL;
    }
  }

  // Keep what the expander did not take, for the next call.
  const size_t left = in.size - in.pos;
  if (left == 0) {
    self->input_start = self->input_end = 0;
  } else if ((const uint8_t*)in.src == self->input + self->input_start) {
    self->input_start += in.pos;
  } else if (KeepInput(self, (const uint8_t*)in.src + in.pos, left) < 0) {
    Py_DECREF(output.bytes);
    return NULL;
  }
  self->needs_input = !self->eof && !more_output && left == 0;
  return OutputFinish(&output, &out);
}

static PyObject* Decompressor_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static char* keywords[] = {NULL};
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, ":Decompressor", keywords)) {
    return NULL;
  }
  DecompressorObject* self = (DecompressorObject*)type->tp_alloc(type, 0);
  if (self == NULL) {
    return NULL;
  }
  self->needs_input = 1;
  self->fault = KX9_OK;
  self->unused_data = PyBytes_FromStringAndSize(NULL, 0);
  self->lock = PyThread_allocate_lock();
  if (self->unused_data == NULL || self->lock == NULL) {
    Py_DECREF(self);
    return PyErr_NoMemory();
  }
  kx9_expander* expander;
  Py_BEGIN_ALLOW_THREADS;
  expander = kx9_expander_create();
  if (expander != NULL) {
    kx9_expand_begin(expander);
  }
  Py_END_ALLOW_THREADS;
  self->expander = expander;
  if (expander == NULL) {
    Py_DECREF(self);
    return PyErr_NoMemory();
  }
  return (PyObject*)self;
}

static void Decompressor_dealloc(DecompressorObject* self) {
  kx9_expander_free(self->expander);
  if (self->lock != NULL) {
    PyThread_free_lock(self->lock);
  }
  PyMem_Free(self->input);
  Py_XDECREF(self->unused_data);
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free((PyObject*)self);
  Py_DECREF(type);
}

PyDoc_STRVAR(Decompressor_decompress_doc,
             "decompress($self, /, data, max_length=-1)\n--\n\n"
             "Decompress data, the next bytes of the stream, and return the data that\n"
             "is ready.\n\n"
             "If max_length is non-negative, return at most max_length bytes; the input\n"
             "left over is kept for the next call, which may then give b'' as data\n"
             "(needs_input is then False). Bytes after the end of the stream go to\n"
             "unused_data.\n\n"
             "A damaged stream raises KX9Error, at this and every later call. Once eof\n"
             "is True, decompress() raises EOFError.");

static PyObject* Decompressor_decompress(DecompressorObject* self, PyObject* args,
                                         PyObject* kwargs) {
  static char* keywords[] = {"data", "max_length", NULL};
  Py_buffer view;
  Py_ssize_t max_length = -1;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|n:decompress", keywords, &view, &max_length)) {
    return NULL;
  }
  PyObject* result = NULL;
  if (Enter(self->lock, "Decompressor") == 0) {
    if (self->eof) {
      PyErr_SetString(PyExc_EOFError, "End of stream already reached");
    } else if (self->fault != KX9_OK) {
      RaiseError(self->fault, 1, self->fault_offset, self->fault_data_bytes);
    } else {
      const size_t limit = max_length < 0 ? SIZE_MAX : (size_t)max_length;
      result = RunDecompressor(self, (const uint8_t*)view.buf, (size_t)view.len, limit);
    }
    PyThread_release_lock(self->lock);
  }
  PyBuffer_Release(&view);
  return result;
}

static PyMethodDef Decompressor_methods[] = {
    {"decompress", (PyCFunction)(void (*)(void))Decompressor_decompress,
     METH_VARARGS | METH_KEYWORDS, Decompressor_decompress_doc},
    {NULL, NULL, 0, NULL},
};

static PyObject* Decompressor_get_eof(DecompressorObject* self, void* Py_UNUSED(closure)) {
  return PyBool_FromLong(self->eof);
}

static PyObject* Decompressor_get_needs_input(DecompressorObject* self, void* Py_UNUSED(closure)) {
  return PyBool_FromLong(self->needs_input);
}

static PyObject* Decompressor_get_unused_data(DecompressorObject* self, void* Py_UNUSED(closure)) {
  // Bytes after the stream become unused data only at its end.
  if (!self->eof) {
    return PyBytes_FromStringAndSize(NULL, 0);
  }
  return Py_NewRef(self->unused_data);
}

static PyGetSetDef Decompressor_getset[] = {
    {"eof", (getter)Decompressor_get_eof, NULL,
     "True once the end of the stream has been reached and all its data returned.", NULL},
    {"needs_input", (getter)Decompressor_get_needs_input, NULL,
     "False if decompress() can give more data before it needs new input.", NULL},
    {"unused_data", (getter)Decompressor_get_unused_data, NULL,
     "The bytes found after the end of the stream (b'' until eof is True).", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

PyDoc_STRVAR(Decompressor_doc,
             "Decompressor()\n--\n\n"
             "Create a decompressor object for decompressing one stream incrementally.\n\n"
             "The stream names its own dictionary. Give it to decompress() in pieces of\n"
             "any size; eof says when it has ended, and unused_data holds what came\n"
             "after it. For one buffer, use kx9.decompress() instead.\n\n"
             "A decompressor's memory is fixed (about 37 KiB) and max_length bounds\n"
             "the data of each call, so a hostile stream cannot make it use more.\n"
             "A decompressor serves one call at a time: calling it from a second thread\n"
             "while a call is running raises RuntimeError.");

static PyType_Slot Decompressor_slots[] = {
    {Py_tp_new, Decompressor_new},        {Py_tp_dealloc, Decompressor_dealloc},
    {Py_tp_doc, (void*)Decompressor_doc}, {Py_tp_methods, Decompressor_methods},
    {Py_tp_getset, Decompressor_getset},  {0, NULL},
};

static PyType_Spec Decompressor_spec = {
    .name = "kx9.Decompressor",
    .basicsize = sizeof(DecompressorObject),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    .slots = Decompressor_slots,
};

// --- One-shot functions ---------------------------------------------------------

// compress() keeps one context of each kind from call to call, so that a
// call makes none (1 MiB and its clearing, for the levels above the
// default). Taken and given back with the GIL held; a call that finds none
// (another thread has it) makes its own, and one given back when the place
// is taken is released.
static kx9_compressor* cached_compressors[2];

static kx9_compressor* TakeCompressor(int full) {
  kx9_compressor* compressor = cached_compressors[full];
  cached_compressors[full] = NULL;
  return compressor;
}

static void GiveBackCompressor(int full, kx9_compressor* compressor) {
  if (cached_compressors[full] == NULL) {
    cached_compressors[full] = compressor;
  } else {
    kx9_compressor_free(compressor);
  }
}

PyDoc_STRVAR(compress_doc,
             "compress($module, /, data, level=None, dictionary=4096)\n--\n\n"
             "Compress data (any bytes-like object) into one stream.\n\n"
             "level is None or 0 for the default stream (byte for byte the stream of the\n"
             "kx9_cmp module), or 1 (fastest) to 9 (smallest). dictionary is 1024, 2048\n"
             "or 4096 bytes.");

static PyObject* kx9_compress_function(PyObject* Py_UNUSED(module), PyObject* args,
                                       PyObject* kwargs) {
  static char* keywords[] = {"data", "level", "dictionary", NULL};
  Py_buffer view;
  PyObject* level = Py_None;
  PyObject* dictionary = NULL;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|OO:compress", keywords, &view, &level,
                                   &dictionary)) {
    return NULL;
  }
  kx9_options options;
  const size_t size = (size_t)view.len;
  const size_t bound = kx9_compress_bound(size);
  Output output;
  kx9_out_buffer out;
  if (ParseOptions(level, dictionary, &options) < 0 || (bound == 0 && PyErr_NoMemory() == NULL) ||
      OutputStart(&output, bound, SIZE_MAX, &out) < 0) {
    PyBuffer_Release(&view);
    return NULL;
  }
  // A context for the default level serves that level alone; one for level
  // 9 serves every level.
  const int full = options.level != KX9_LEVEL_DEFAULT;
  kx9_compressor* compressor = TakeCompressor(full);
  size_t written = 0;
  Py_BEGIN_ALLOW_THREADS;
  if (compressor == NULL) {
    kx9_options most = KX9_OPTIONS_DEFAULT;
    most.level = full ? KX9_LEVEL_BEST : KX9_LEVEL_DEFAULT;
    compressor = kx9_compressor_create(&most);
  }
  if (compressor != NULL) {
    written = kx9_compress(compressor, &options, view.buf, size, out.dst, out.size);
  }
  Py_END_ALLOW_THREADS;
  PyBuffer_Release(&view);
  if (compressor == NULL) {
    Py_DECREF(output.bytes);
    return PyErr_NoMemory();
  }
  GiveBackCompressor(full, compressor);
  if (kx9_is_error(written)) {
    Py_DECREF(output.bytes);
    RaiseResult(written);
    return NULL;
  }
  out.pos = written;
  return OutputFinish(&output, &out);
}

PyDoc_STRVAR(decompress_doc,
             "decompress($module, /, data)\n--\n\n"
             "Decompress data (any bytes-like object) and return the data.\n\n"
             "data holds one stream or several, one after another. A damaged or\n"
             "incomplete stream, or bytes after the last stream that are no stream,\n"
             "raise KX9Error with the fault, its offset in data and the data bytes\n"
             "before it.");

// Decodes the streams of `size` bytes at `src` one after another into
// `output`; returns 0, or -1 with an exception set.
static int DecompressAll(kx9_expander* expander, const uint8_t* src, size_t size, Output* output,
                         kx9_out_buffer* out) {
  size_t start = 0;          // where the stream being decoded starts in src
  uint64_t data_before = 0;  // data bytes of the streams before it
  for (;;) {
    kx9_expand_begin(expander);
    kx9_in_buffer in = {src + start, size - start, 0};
    for (;;) {
      size_t result;
      Py_BEGIN_ALLOW_THREADS;
      result = kx9_expand_stream(expander, out, &in, KX9_FINISH);
      Py_END_ALLOW_THREADS;
      const kx9_error error = kx9_get_error(result);
      if (error == KX9_ERROR_TRAILING_BYTES && out->pos < out->size) {
        // All the stream's data is out and another stream follows.
        kx9_report report;
        kx9_expander_report(expander, &report);
        start += (size_t)report.stream_offset;
        data_before += report.data_bytes;
        break;
      }
      if (error != KX9_OK && error != KX9_ERROR_TRAILING_BYTES) {
        DrainAfterFault(expander);
        kx9_report report;
        kx9_expander_report(expander, &report);
        RaiseError(error, 1, start + report.stream_offset, data_before + report.data_bytes);
        return -1;
      }
      if (result == 0) {
        return 0;
      }
      // With KX9_FINISH, anything else is data waiting for room.
      if (!OutputCanGrow(output, out)) {
        PyErr_NoMemory();
        return -1;
      }
      if (OutputGrow(output, out) < 0) {
        return -1;
      }
    }
  }
}

static PyObject* kx9_decompress_function(PyObject* Py_UNUSED(module), PyObject* args,
                                         PyObject* kwargs) {
  static char* keywords[] = {"data", NULL};
  Py_buffer view;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*:decompress", keywords, &view)) {
    return NULL;
  }
  PyObject* result = NULL;
  Output output;
  kx9_out_buffer out;
  kx9_expander* expander;
  Py_BEGIN_ALLOW_THREADS;
  expander = kx9_expander_create();
  Py_END_ALLOW_THREADS;
  if (expander == NULL) {
    PyErr_NoMemory();
  } else {
    if (OutputStart(&output, ExpansionGuess((size_t)view.len), SIZE_MAX, &out) == 0) {
      if (DecompressAll(expander, (const uint8_t*)view.buf, (size_t)view.len, &output, &out) == 0) {
        result = OutputFinish(&output, &out);
      } else {
        Py_DECREF(output.bytes);
      }
    }
    kx9_expander_free(expander);
  }
  PyBuffer_Release(&view);
  return result;
}

PyDoc_STRVAR(check_options_doc,
             "_check_options($module, level=None, dictionary=4096, /)\n--\n\n"
             "Raise TypeError or ValueError as Compressor() does for these options.");

static PyObject* kx9_check_options_function(PyObject* Py_UNUSED(module), PyObject* args) {
  PyObject* level = Py_None;
  PyObject* dictionary = NULL;
  kx9_options options;
  if (!PyArg_ParseTuple(args, "|OO:_check_options", &level, &dictionary) ||
      ParseOptions(level, dictionary, &options) < 0) {
    return NULL;
  }
  Py_RETURN_NONE;
}

PyDoc_STRVAR(error_doc,
             "_error($module, fault, offset, data_bytes, /)\n--\n\n"
             "A new KX9Error for the stream fault `fault` at `offset`, after `data_bytes`\n"
             "data bytes, with the library's words (for the file reader).");

static PyObject* kx9_error_function(PyObject* Py_UNUSED(module), PyObject* args) {
  int code;
  unsigned long long offset;
  unsigned long long data_bytes;
  if (!PyArg_ParseTuple(args, "iKK:_error", &code, &offset, &data_bytes)) {
    return NULL;
  }
  return NewError((kx9_error)code, 1, offset, data_bytes);
}

static PyMethodDef kx9_methods[] = {
    {"compress", (PyCFunction)(void (*)(void))kx9_compress_function, METH_VARARGS | METH_KEYWORDS,
     compress_doc},
    {"decompress", (PyCFunction)(void (*)(void))kx9_decompress_function,
     METH_VARARGS | METH_KEYWORDS, decompress_doc},
    {"_check_options", (PyCFunction)kx9_check_options_function, METH_VARARGS, check_options_doc},
    {"_error", (PyCFunction)kx9_error_function, METH_VARARGS, error_doc},
    {NULL, NULL, 0, NULL},
};

// --- The module -------------------------------------------------------------------

PyDoc_STRVAR(error_type_doc,
             "A stream that cannot be decoded, or an error the library reports.\n\n"
             "fault is the library's result, a kx9.Fault. For a stream fault, offset is\n"
             "the offset of the byte where it lies (for TRUNCATED, the length of the\n"
             "input) and data_bytes the number of data bytes the input yields before\n"
             "it; both are None for other errors.");

PyDoc_STRVAR(fault_doc,
             "The library's error results (kx9_error in kx9.h).\n\n"
             "Stream faults: BAD_HEADER (byte 0 is not 0), BAD_DICTIONARY (byte 1 is\n"
             "not 4, 5 or 6), TRUNCATED (the input ends before the end symbol),\n"
             "DISTANCE_BEFORE_START (a match reaches back before the data),\n"
             "NONZERO_PADDING (a bit after the end symbol in its byte is 1) and\n"
             "TRAILING_BYTES (bytes follow the stream). The others report misuse\n"
             "of the library, which this module never lets through.");

static PyObject* MakeFaultEnum(void) {
  PyObject* members = PyList_New(0);
  if (members == NULL) {
    return NULL;
  }
  for (size_t i = 0; i < sizeof kFaults / sizeof kFaults[0]; ++i) {
    PyObject* member = Py_BuildValue("(si)", kFaults[i].name, (int)kFaults[i].code);
    if (member == NULL || PyList_Append(members, member) < 0) {
      Py_XDECREF(member);
      Py_DECREF(members);
      return NULL;
    }
    Py_DECREF(member);
  }
  PyObject* fault = NULL;
  PyObject* enum_module = PyImport_ImportModule("enum");
  PyObject* int_enum = enum_module ? PyObject_GetAttrString(enum_module, "IntEnum") : NULL;
  PyObject* call_args = int_enum ? Py_BuildValue("(sO)", "Fault", members) : NULL;
  PyObject* call_kwargs = call_args ? Py_BuildValue("{ss}", "module", "kx9") : NULL;
  if (call_kwargs != NULL) {
    fault = PyObject_Call(int_enum, call_args, call_kwargs);
  }
  if (fault != NULL) {
    PyObject* doc = PyUnicode_FromString(fault_doc);
    if (doc == NULL || PyObject_SetAttrString(fault, "__doc__", doc) < 0) {
      Py_CLEAR(fault);
    }
    Py_XDECREF(doc);
  }
  Py_XDECREF(call_kwargs);
  Py_XDECREF(call_args);
  Py_XDECREF(int_enum);
  Py_XDECREF(enum_module);
  Py_DECREF(members);
  return fault;
}

static PyObject* MakeErrorType(void) {
  PyObject* attributes =
      Py_BuildValue("{sOsOsO}", "fault", Py_None, "offset", Py_None, "data_bytes", Py_None);
  if (attributes == NULL) {
    return NULL;
  }
  PyObject* type = PyErr_NewExceptionWithDoc("kx9.KX9Error", error_type_doc, NULL, attributes);
  Py_DECREF(attributes);
  return type;
}

static struct PyModuleDef kx9_module = {
    PyModuleDef_HEAD_INIT,
    .m_name = "kx9._kx9",
    .m_doc = "The library libkx9 (kx9.h) behind the kx9 package.",
    .m_size = -1,
    .m_methods = kx9_methods,
};

PyMODINIT_FUNC PyInit__kx9(void) {
  PyObject* module = PyModule_Create(&kx9_module);
  if (module == NULL) {
    return NULL;
  }
  if (kx9_error_type == NULL) {
    kx9_error_type = MakeErrorType();
  }
  if (kx9_fault_type == NULL) {
    kx9_fault_type = MakeFaultEnum();
  }
  if (kx9_compressor_type == NULL) {
    kx9_compressor_type = PyType_FromSpec(&Compressor_spec);
  }
  if (kx9_decompressor_type == NULL) {
    kx9_decompressor_type = PyType_FromSpec(&Decompressor_spec);
  }
  if (kx9_error_type == NULL || kx9_fault_type == NULL || kx9_compressor_type == NULL ||
      kx9_decompressor_type == NULL ||
      PyModule_AddObjectRef(module, "KX9Error", kx9_error_type) < 0 ||
      PyModule_AddObjectRef(module, "Fault", kx9_fault_type) < 0 ||
      PyModule_AddObjectRef(module, "Compressor", kx9_compressor_type) < 0 ||
      PyModule_AddObjectRef(module, "Decompressor", kx9_decompressor_type) < 0 ||
      PyModule_AddIntConstant(module, "LEVEL_DEFAULT", KX9_LEVEL_DEFAULT) < 0 ||
      PyModule_AddIntConstant(module, "LEVEL_FAST", KX9_LEVEL_FAST) < 0 ||
      PyModule_AddIntConstant(module, "LEVEL_BEST", KX9_LEVEL_BEST) < 0 ||
      PyModule_AddStringConstant(module, "LIBRARY_VERSION", kx9_version_string()) < 0 ||
      PyModule_AddIntConstant(module, "LIBRARY_VERSION_NUMBER", (long)kx9_version_number()) < 0) {
    Py_DECREF(module);
    return NULL;
  }
  return module;
}

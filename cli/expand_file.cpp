// SPDX-License-Identifier: MIT
#include "expand_file.h"

#include <cstdio>
#include <memory>
#include <string>

namespace kx9::cli {
namespace {

// Decodes a stream by pulling compressed bytes from one callback and pushing decoded bytes to
// another, through two fixed heap buffers. ExpandFile packs its files and progress line into one
// struct, which travels through the loop in ExpandThrough as the opaque `param` and is unpacked in
// the callbacks. The outcome then carries the stop cause, the decoder's report and the first input
// bytes, from which DescribeStreamFault words its message.
constexpr size_t kBufferBytes = size_t{64} * 1024;

struct ExpanderFree {
  void operator()(kx9_expander* expander) const { kx9_expander_free(expander); }
};

// Borrows everything: it lives on ExpandFile's stack and is valid only during that call. `output`
// may be null.
struct ExpandIo {
  InputFile& input;
  OutputFile* output;
  Progress& progress;
};

size_t ReadStream(uint8_t* buffer, size_t capacity, void* param) {
  auto& io = *static_cast<ExpandIo*>(param);
  const size_t n = io.input.Read(buffer, capacity);
  io.progress.Update(io.input.bytesRead());
  return n;
}

// Without an output all data is accepted, so the stream is still decoded to its end and checked.
bool WriteData(const uint8_t* data, size_t size, void* param) {
  auto& io = *static_cast<ExpandIo*>(param);
  return io.output == nullptr || io.output->Write(data, size);
}

std::string HexByte(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", byte);
  return text;
}

}  // namespace

ExpandOutcome ExpandThrough(StreamSource source, DataTaker taker, void* param) {
  ExpandOutcome outcome;
  const std::unique_ptr<kx9_expander, ExpanderFree> expander(kx9_expander_create());
  const auto inBuffer = std::make_unique<uint8_t[]>(kBufferBytes);
  const auto outBuffer = std::make_unique<uint8_t[]>(kBufferBytes);
  if (expander == nullptr) {
    outcome.stop = DecodeStop::kNoMemory;
    return outcome;
  }
  kx9_expand_begin(expander.get());
  kx9_in_buffer in = {inBuffer.get(), 0, 0};
  bool inputEnded = false;
  bool faulted = false;
  for (;;) {
    // Refills only once the decoder has used up the last chunk, and never again after a 0 or a
    // fault.
    if (in.pos == in.size && !inputEnded && !faulted) {
      in = {inBuffer.get(), source(inBuffer.get(), kBufferBytes, param), 0};
      inputEnded = in.size == 0;
      // The two header bytes may come from separate reads: if the source gives 1 byte and then 5,
      // the second read fills header[1].
      for (size_t i = 0; i < in.size && outcome.headerBytes < sizeof outcome.header; ++i) {
        outcome.header[outcome.headerBytes++] = inBuffer[i];
      }
    }
    kx9_out_buffer out = {outBuffer.get(), kBufferBytes, 0};
    const size_t result =
        kx9_expand_stream(expander.get(), &out, &in, inputEnded ? KX9_FINISH : KX9_CONTINUE);
    // Tested before the decoder's result, so output that comes with an error is still delivered,
    // and a refusal then replaces kStreamFault.
    if (out.pos != 0 && !taker(outBuffer.get(), out.pos, param)) {
      outcome.stop = DecodeStop::kTakerRefused;
      break;
    }
    if (kx9_is_error(result)) {
      // Hand over what was decoded before the fault, then stop.
      faulted = true;
      outcome.stop = DecodeStop::kStreamFault;
      // While calls with an error still yield data, the loop goes round without new input; the
      // first one that yields none ends it.
      if (out.pos == 0) {
        break;
      }
      continue;
    }
    // A complete stream is only right if the input ends with it: keep
    // reading until it does, so that trailing bytes are found.
    if (result == 0 && inputEnded) {
      break;
    }
  }
  // Must run before the return, which frees the expander.
  kx9_expander_report(expander.get(), &outcome.report);
  return outcome;
}

ExpandOutcome ExpandFile(InputFile& input, OutputFile* output, Progress& progress) {
  ExpandIo io{input, output, progress};
  ExpandOutcome outcome = ExpandThrough(ReadStream, WriteData, &io);
  progress.Clear();
  // A read error ends the input early, which the decoder can only take for
  // a truncated stream (or, inside a stream's header, a bad one): the cause
  // is the input.
  if (input.failed() && outcome.stop != DecodeStop::kTakerRefused) {
    outcome.stop = DecodeStop::kReadError;
  }
  return outcome;
}

std::string DescribeStreamFault(const ExpandOutcome& outcome) {
  const kx9_report& report = outcome.report;
  const std::string what = kx9_error_string(report.error);
  if (report.error == KX9_ERROR_BAD_HEADER && outcome.headerBytes >= 1) {
    return "not a kx9 stream (bad header byte " + HexByte(outcome.header[0]) +
           "; a kx9 stream starts with 0x00)";
  }
  if (report.error == KX9_ERROR_BAD_DICTIONARY && outcome.headerBytes >= 2) {
    return "not a kx9 stream (bad header byte " + HexByte(outcome.header[1]) +
           " at offset 1; a kx9 stream gives its dictionary there as 0x04, 0x05 or 0x06)";
  }
  // Reached when the offending byte was never captured, so there is none to quote.
  if (report.error == KX9_ERROR_BAD_HEADER || report.error == KX9_ERROR_BAD_DICTIONARY) {
    return "not a kx9 stream (" + what + ")";
  }
  if (report.error == KX9_ERROR_TRUNCATED && report.stream_offset == 0) {
    return "not a kx9 stream (the file is empty)";
  }
  if (report.error == KX9_ERROR_TRUNCATED) {
    return "damaged stream: " + what + " (after " + std::to_string(report.stream_offset) +
           (report.stream_offset == 1 ? " byte)" : " bytes)");
  }
  return "damaged stream: " + what + " (at stream byte " + std::to_string(report.stream_offset) +
         ")";
}

}  // namespace kx9::cli

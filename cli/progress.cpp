// SPDX-License-Identifier: MIT
#include "progress.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "options.h"
#include "platform.h"
#include "quote.h"
#include "report.h"
#include "signals.h"

namespace kx9::cli {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

bool gAllowed = true;

// Used when the terminal does not say how wide it is.
constexpr size_t kDefaultWidth = 80;

// The terminal's width now, so that a resize is followed at the next draw.
size_t TerminalWidth() {
  const unsigned columns = TerminalColumns();
  return columns > 0 ? columns : kDefaultWidth;
}

// The last `bytes` bytes of `text` at most, starting on a character (not
// inside a UTF-8 sequence).
std::string Tail(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) {
    return text;
  }
  size_t start = text.size() - bytes;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    ++start;
  }
  return text.substr(start);
}

std::string Megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
  return text;
}

std::string Duration(double seconds) {
  const auto total = static_cast<unsigned long long>(seconds + 0.5);
  char text[48];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", total / 60, total % 60);
  }
  return text;
}

}  // namespace

void Progress::Allow(bool allowed) {
  gAllowed = allowed;
}

Progress::Progress(const std::string& name, uint64_t totalBytes)
    : enabled_(gAllowed && CurrentVerbosity() != Verbosity::kQuiet && StandardErrorShowsProgress()),
      name_(QuoteName(name)),
      totalBytes_(totalBytes),
      start_(std::chrono::steady_clock::now()),
      nextDraw_(start_) {}

Progress::~Progress() {
  Clear();
}

void Progress::Update(uint64_t doneBytes) {
  if (!enabled_ || (doneBytes <= kThresholdBytes && totalBytes_ <= kThresholdBytes)) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now < nextDraw_) {
    return;
  }
  nextDraw_ = now + kRedrawInterval;
  Draw(doneBytes, std::chrono::duration<double>(now - start_).count());
}

std::string Progress::Line(const std::string& name, uint64_t doneBytes, uint64_t totalBytes,
                           double seconds, size_t width) {
  // The parts in the order they are given up when the line is too wide:
  // the last first. The name is shortened before any part goes.
  std::vector<std::string> parts;
  const bool known = totalBytes > 0 && doneBytes <= totalBytes;
  if (known) {
    parts.push_back(std::to_string(doneBytes * 100 / totalBytes) + "%");
    parts.push_back(Megabytes(doneBytes) + "/" + Megabytes(totalBytes) + " MB");
  } else {
    parts.push_back(Megabytes(doneBytes) + " MB");
  }
  const double rate = seconds > 0 ? static_cast<double>(doneBytes) / seconds : 0;
  if (rate > 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB/s", rate / 1e6);
    parts.push_back(text);
    if (known) {
      parts.push_back(Duration(static_cast<double>(totalBytes - doneBytes) / rate) + " left");
    }
  }
  // The last column stays free: writing there makes some terminals wrap.
  const size_t room = width > 1 ? width - 1 : 0;
  constexpr std::string_view kPrefix = "kx9: ";
  constexpr size_t kShortestName = 12;
  for (;;) {
    std::string tail;
    for (size_t i = 0; i < parts.size(); ++i) {
      tail += (i == 0 ? ": " : " ") + parts[i];
    }
    const size_t fixed = kPrefix.size() + tail.size();
    if (fixed + name.size() <= room) {
      return std::string(kPrefix) + name + tail;
    }
    if (fixed + kShortestName <= room || parts.size() == 1) {
      const size_t left = room > fixed + 3 ? room - fixed - 3 : 0;
      const std::string line = std::string(kPrefix) + "..." + Tail(name, left) + tail;
      return line.size() <= room ? line : line.substr(0, room);
    }
    parts.pop_back();
  }
}

void Progress::Draw(uint64_t doneBytes, double seconds) {
  const std::string line = Line(name_, doneBytes, totalBytes_, seconds, TerminalWidth());
  // In place: back to the start of the line, which is cleared first.
  std::fprintf(stderr, "\r\x1b[K%s", line.c_str());
  std::fflush(stderr);
  shown_ = true;
  SetProgressLineOpen(true);
}

void Progress::Clear() {
  if (shown_) {
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    shown_ = false;
    SetProgressLineOpen(false);
  }
}

}  // namespace kx9::cli

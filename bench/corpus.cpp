// SPDX-License-Identifier: MIT
#include "bench/corpus.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

namespace kx9::bench {
namespace {

// SplitMix64: small, fast, and good enough to make test data.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}

  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // Uniform in [0, n). The bias of the plain modulo is far below anything
  // these data could show. Requires: n > 0.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((Next() >> 32) % n); }

  // True with probability percent / 100.
  bool Percent(uint32_t percent) { return Below(100) < percent; }

 private:
  uint64_t state_;
};

// Ranks 0 to n - 1 with weight 1 / (rank + 1), from integer weights, so the
// draws do not depend on how a library rounds pow().
class ZipfTable {
 public:
  explicit ZipfTable(uint32_t n) : cumulative_(n) {
    uint64_t sum = 0;
    for (uint32_t rank = 0; rank < n; ++rank) {
      sum += (uint64_t{1} << 32) / (rank + 1);
      cumulative_[rank] = sum;
    }
  }

  uint32_t Draw(Rng& rng) const {
    const uint64_t target = rng.Next() % cumulative_.back();
    const auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), target);
    return static_cast<uint32_t>(it - cumulative_.begin());
  }

 private:
  std::vector<uint64_t> cumulative_;
};

void Append(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

template <typename... Args>
void AppendFormat(std::vector<uint8_t>& out, const char* format, Args... args) {
  char line[512];
  const int n = std::snprintf(line, sizeof line, format, args...);
  if (n > 0) {
    Append(out, std::string_view(line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1)));
  }
}

template <size_t N>
const char* Pick(Rng& rng, const std::array<const char*, N>& choices) {
  return choices[rng.Below(N)];
}

void FitTo(std::vector<uint8_t>& out, size_t size) {
  out.resize(size);
  out.shrink_to_fit();
}

// --- Text -----------------------------------------------------------------

// The commonest English words, roughly by frequency.
constexpr auto kCommonWords = std::to_array<const char*>({
    "the",     "of",     "and",    "to",     "a",     "in",      "is",     "it",     "you",
    "that",    "he",     "was",    "for",    "on",    "are",     "with",   "as",     "his",
    "they",    "be",     "at",     "one",    "have",  "this",    "from",   "or",     "had",
    "by",      "not",    "word",   "but",    "what",  "some",    "we",     "can",    "out",
    "other",   "were",   "all",    "there",  "when",  "up",      "use",    "your",   "how",
    "said",    "an",     "each",   "she",    "which", "do",      "their",  "time",   "if",
    "will",    "way",    "about",  "many",   "then",  "them",    "write",  "would",  "like",
    "so",      "these",  "her",    "long",   "make",  "thing",   "see",    "him",    "two",
    "has",     "look",   "more",   "day",    "could", "go",      "come",   "did",    "number",
    "sound",   "no",     "most",   "people", "my",    "over",    "know",   "water",  "than",
    "call",    "first",  "who",    "may",    "down",  "side",    "been",   "now",    "find",
    "any",     "new",    "work",   "part",   "take",  "get",     "place",  "made",   "live",
    "where",   "after",  "back",   "little", "only",  "round",   "man",    "year",   "came",
    "show",    "every",  "good",   "me",     "give",  "our",     "under",  "name",   "very",
    "through", "just",   "form",   "much",   "great", "think",   "say",    "help",   "low",
    "line",    "before", "turn",   "cause",  "same",  "mean",    "differ", "move",   "right",
    "boy",     "old",    "too",    "does",   "tell",  "set",     "three",  "want",   "air",
    "well",    "also",   "play",   "small",  "end",   "put",     "home",   "read",   "hand",
    "port",    "large",  "spell",  "add",    "even",  "land",    "here",   "must",   "big",
    "high",    "such",   "follow", "act",    "why",   "ask",     "men",    "change", "went",
    "light",   "kind",   "off",    "need",   "house", "picture", "try",    "us",     "again",
    "animal",  "point",  "mother", "world",
});

constexpr auto kSyllables = std::to_array<const char*>({
    "ka", "ro", "mi",  "ten", "sul", "ve", "dor", "an",   "is",  "el", "mar",  "tu",
    "po", "ri", "sen", "al",  "bo",  "ni", "ce",  "thor", "qua", "ly", "ment", "ing",
});

constexpr uint32_t kVocabularySize = 4000;
constexpr uint32_t kLineWidth = 72;

std::vector<std::string> MakeVocabulary(Rng& rng) {
  std::vector<std::string> words(kCommonWords.begin(), kCommonWords.end());
  while (words.size() < kVocabularySize) {
    std::string word;
    const uint32_t syllables = 2 + rng.Below(3);
    for (uint32_t s = 0; s < syllables; ++s) {
      word += kSyllables[rng.Below(kSyllables.size())];
    }
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace

std::vector<uint8_t> MakeText(size_t size) {
  Rng rng(0x7E47);
  const std::vector<std::string> words = MakeVocabulary(rng);
  const ZipfTable zipf(kVocabularySize);
  std::vector<uint8_t> out;
  out.reserve(size + 256);
  while (out.size() < size) {
    uint32_t column = 0;
    const uint32_t sentences = 2 + rng.Below(7);
    for (uint32_t s = 0; s < sentences; ++s) {
      const uint32_t length = 4 + rng.Below(18);
      for (uint32_t w = 0; w < length; ++w) {
        std::string word = words[zipf.Draw(rng)];
        if (w == 0) {
          word[0] = static_cast<char>(word[0] - 'a' + 'A');
        }
        if (w + 1 == length) {
          const uint32_t end = rng.Below(20);
          word += end < 17 ? "." : end < 19 ? "?" : "!";
        } else if (rng.Below(12) == 0) {
          word += ",";
        }
        if (column != 0 && column + 1 + word.size() > kLineWidth) {
          Append(out, "\n");
          column = 0;
        } else if (column != 0) {
          Append(out, " ");
          ++column;
        }
        Append(out, word);
        column += static_cast<uint32_t>(word.size());
      }
    }
    Append(out, "\n\n");
  }
  FitTo(out, size);
  return out;
}

// --- Structured logs --------------------------------------------------------

namespace {

constexpr auto kServices = std::to_array<const char*>({
    "checkout",
    "auth",
    "catalog",
    "search",
    "payments",
    "inventory",
    "gateway",
    "notify",
});
constexpr auto kResources =
    std::to_array<const char*>({"orders", "users", "items", "carts", "invoices"});
constexpr auto kInfoMessages = std::to_array<const char*>({
    "request served",
    "cache hit",
    "cache miss",
    "order fetched",
    "session refreshed",
    "payment authorised",
});
constexpr auto kWarnMessages = std::to_array<const char*>({
    "slow upstream response",
    "retrying request",
    "rate limit near",
    "stale cache entry",
});
constexpr auto kErrorMessages = std::to_array<const char*>({
    "upstream timed out",
    "database connection reset",
    "invalid token",
});

// A time of day from milliseconds since midnight of 17 May 2024, as
// "2024-05-DDTHH:MM:SS.mmmZ".
void AppendIsoTime(std::vector<uint8_t>& out, uint64_t ms) {
  const uint64_t s = ms / 1000;
  AppendFormat(out, "2024-05-%02uT%02u:%02u:%02u.%03uZ", static_cast<unsigned>(17 + s / 86400),
               static_cast<unsigned>(s / 3600 % 24), static_cast<unsigned>(s / 60 % 60),
               static_cast<unsigned>(s % 60), static_cast<unsigned>(ms % 1000));
}

uint32_t HttpStatus(Rng& rng) {
  const uint32_t r = rng.Below(1000);
  if (r < 820)
    return 200;
  if (r < 870)
    return 201;
  if (r < 900)
    return 204;
  if (r < 940)
    return 304;
  if (r < 960)
    return 400;
  if (r < 985)
    return 404;
  return 500;
}

const char* HttpMethod(Rng& rng) {
  const uint32_t r = rng.Below(100);
  return r < 70 ? "GET" : r < 90 ? "POST" : r < 96 ? "PUT" : "DELETE";
}

}  // namespace

std::vector<uint8_t> MakeJsonLines(size_t size) {
  Rng rng(0x150A);
  const ZipfTable users(50000);
  const ZipfTable latency(2000);
  std::vector<uint8_t> out;
  out.reserve(size + 512);
  uint64_t ms = 8 * 3600 * 1000;
  while (out.size() < size) {
    ms += rng.Below(250);
    const uint32_t levelDraw = rng.Below(100);
    const char* level = levelDraw < 80   ? "info"
                        : levelDraw < 90 ? "debug"
                        : levelDraw < 97 ? "warn"
                                         : "error";
    const char* message = levelDraw < 90   ? Pick(rng, kInfoMessages)
                          : levelDraw < 97 ? Pick(rng, kWarnMessages)
                                           : Pick(rng, kErrorMessages);
    const uint32_t service = rng.Below(kServices.size());
    Append(out, "{\"ts\":\"");
    AppendIsoTime(out, ms);
    AppendFormat(out, "\",\"level\":\"%s\",\"svc\":\"%s\",\"host\":\"%s-%02u\",", level,
                 kServices[service], kServices[service], static_cast<unsigned>(rng.Below(12)));
    AppendFormat(out, "\"trace\":\"%016llx\",\"method\":\"%s\",",
                 static_cast<unsigned long long>(rng.Next()), HttpMethod(rng));
    switch (rng.Below(4)) {
      case 0:
        AppendFormat(out, "\"path\":\"/api/v2/%s/%u\",", Pick(rng, kResources),
                     static_cast<unsigned>(100000 + rng.Below(900000)));
        break;
      case 1:
        AppendFormat(out, "\"path\":\"/api/v2/users/u%05u/%s\",",
                     static_cast<unsigned>(users.Draw(rng)), Pick(rng, kResources));
        break;
      case 2:
        AppendFormat(out, "\"path\":\"/api/v2/search?q=%s&page=%u\",", Pick(rng, kCommonWords),
                     static_cast<unsigned>(1 + rng.Below(9)));
        break;
      default:
        Append(out, "\"path\":\"/health\",");
        break;
    }
    AppendFormat(out, "\"status\":%u,\"ms\":%u,\"bytes\":%u,\"user\":\"u%05u\",\"msg\":\"%s\"}\n",
                 HttpStatus(rng), static_cast<unsigned>(1 + latency.Draw(rng)),
                 static_cast<unsigned>(rng.Below(64) * 256 + rng.Below(256)),
                 static_cast<unsigned>(users.Draw(rng)), message);
  }
  FitTo(out, size);
  return out;
}

namespace {

constexpr auto kUserAgents = std::to_array<const char*>({
    "Mozilla/5.0 (X11; Linux x86_64; rv:125.0) Gecko/20100101 Firefox/125.0",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.4 Safari/605.1.15",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
    "Gecko) Version/17.4 Mobile/15E148 Safari/604.1",
    "curl/8.5.0",
    "Googlebot/2.1 (+http://www.google.com/bot.html)",
});
constexpr auto kStaticPaths = std::to_array<const char*>({
    "/",
    "/index.html",
    "/static/css/site.css",
    "/static/js/app.js",
    "/static/img/logo.png",
    "/favicon.ico",
    "/about/team",
    "/blog/2024/05/release-notes",
    "/docs/getting-started",
    "/robots.txt",
});
constexpr auto kReferrers = std::to_array<const char*>({
    "-",
    "https://www.example.com/",
    "https://www.example.com/docs/getting-started",
    "https://search.example.org/?q=example",
});

}  // namespace

std::vector<uint8_t> MakeAccessLog(size_t size) {
  Rng rng(0xACCE55);
  std::vector<uint32_t> clients(300);
  for (uint32_t& client : clients) {
    client = static_cast<uint32_t>(rng.Next());
  }
  const ZipfTable clientRank(static_cast<uint32_t>(clients.size()));
  const ZipfTable pathRank(kStaticPaths.size());
  std::vector<uint8_t> out;
  out.reserve(size + 512);
  uint64_t s = 8 * 3600;
  while (out.size() < size) {
    s += rng.Below(3);
    const uint32_t ip = clients[clientRank.Draw(rng)];
    AppendFormat(out, "%u.%u.%u.%u - - [17/May/2024:%02u:%02u:%02u +0000] ", ip >> 24,
                 (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF,
                 static_cast<unsigned>(s / 3600 % 24), static_cast<unsigned>(s / 60 % 60),
                 static_cast<unsigned>(s % 60));
    const uint32_t status = HttpStatus(rng);
    if (rng.Percent(75)) {
      AppendFormat(out, "\"%s %s HTTP/1.1\" ", HttpMethod(rng), kStaticPaths[pathRank.Draw(rng)]);
    } else {
      AppendFormat(out, "\"GET /products/%u?ref=%s HTTP/1.1\" ",
                   static_cast<unsigned>(1000 + rng.Below(9000)), Pick(rng, kCommonWords));
    }
    AppendFormat(out, "%u %u \"%s\" \"%s\"\n", status,
                 status == 304 || status == 204 ? 0u : static_cast<unsigned>(rng.Below(60000)),
                 Pick(rng, kReferrers),
                 kUserAgents[rng.Below(100) < 60 ? rng.Below(2) : rng.Below(6)]);
  }
  FitTo(out, size);
  return out;
}

// --- Binary records -----------------------------------------------------------

namespace {

constexpr auto kSymbols = std::to_array<const char*>({
    "AAPL", "MSFT", "GOOG", "AMZN", "NVDA", "META", "TSLA", "BRK.B", "JPM", "V",
    "XOM",  "UNH",  "JNJ",  "WMT",  "PG",   "MA",   "HD",   "CVX",   "KO",  "PEP",
});

template <typename T>
void PutLittle(std::vector<uint8_t>& out, T value) {
  for (size_t i = 0; i < sizeof(T); ++i) {
    out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
  }
}

}  // namespace

std::vector<uint8_t> MakeRecords(size_t size) {
  Rng rng(0x4EC0);
  const ZipfTable quantity(500);
  const ZipfTable symbolRank(kSymbols.size());
  std::array<int32_t, kSymbols.size()> price{};
  for (size_t i = 0; i < price.size(); ++i) {
    price[i] = static_cast<int32_t>(2000 + rng.Below(60000));  // cents
  }
  std::vector<uint8_t> out;
  out.reserve(size + 32);
  uint32_t id = 1000000;
  uint32_t time = 1715932800;
  while (out.size() < size) {
    const uint32_t symbol = symbolRank.Draw(rng);
    price[symbol] += static_cast<int32_t>(rng.Below(41)) - 20;
    time += rng.Below(4);
    PutLittle(out, id++);
    PutLittle(out, time);
    PutLittle(out, price[symbol]);
    PutLittle(out, static_cast<uint16_t>(1 + quantity.Draw(rng)));
    PutLittle(out, static_cast<uint8_t>(rng.Below(2)));  // side
    PutLittle(out, static_cast<uint8_t>(rng.Below(6)));  // venue
    char code[8] = {};
    std::copy_n(kSymbols[symbol], std::char_traits<char>::length(kSymbols[symbol]), code);
    out.insert(out.end(), code, code + sizeof code);
    PutLittle(out, static_cast<uint32_t>(70000 + rng.Below(500)));                    // account
    PutLittle(out, static_cast<uint32_t>(rng.Percent(90) ? 0 : 1u << rng.Below(8)));  // flags
  }
  FitTo(out, size);
  return out;
}

// --- Machine code --------------------------------------------------------------

namespace {

class CodeWriter {
 public:
  CodeWriter(std::vector<uint8_t>& out, Rng& rng) : out_(out), rng_(rng) {}

  void Bytes(std::initializer_list<uint8_t> bytes) { out_.insert(out_.end(), bytes); }
  void Imm32(uint32_t value) { PutLittle(out_, value); }

  // A register 0 to 7, the low ones far more often, as compilers use them.
  uint8_t Reg() {
    const uint32_t r = rng_.Below(16);
    return static_cast<uint8_t>(r < 8 ? r % 3 : r < 13 ? 3 + r % 3 : 6 + r % 2);
  }
  // A stack slot below the frame pointer.
  uint8_t Slot() { return static_cast<uint8_t>(-8 * static_cast<int>(1 + rng_.Below(12))); }
  // A small immediate or displacement.
  uint32_t Small() { return rng_.Percent(70) ? rng_.Below(16) : rng_.Below(4096); }

  void Function(const std::vector<size_t>& starts) {
    Bytes({0x55, 0x48, 0x89, 0xE5});  // push rbp; mov rbp, rsp
    const bool saves = rng_.Percent(50);
    if (saves) {
      Bytes({0x53, 0x41, 0x54});  // push rbx; push r12
    }
    const uint8_t frame = static_cast<uint8_t>(16 * (1 + rng_.Below(8)));
    Bytes({0x48, 0x83, 0xEC, frame});  // sub rsp, frame
    const uint32_t count = 5 + rng_.Below(50);
    for (uint32_t i = 0; i < count; ++i) {
      Instruction(starts);
    }
    Bytes({0x48, 0x83, 0xC4, frame});  // add rsp, frame
    if (saves) {
      Bytes({0x41, 0x5C, 0x5B});  // pop r12; pop rbx
    }
    Bytes({0x5D, 0xC3});  // pop rbp; ret
    while (out_.size() % 16 != 0) {
      const size_t gap = 16 - out_.size() % 16;
      if (gap >= 6 && rng_.Percent(50)) {
        Bytes({0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00});  // nop word [rax + rax]
      } else {
        Bytes({0xCC});  // int3
      }
    }
  }

 private:
  void Instruction(const std::vector<size_t>& starts) {
    const uint8_t a = Reg();
    const uint8_t b = Reg();
    switch (rng_.Below(14)) {
      case 0:
      case 1:  // mov r64, [rbp + slot]
        Bytes({0x48, 0x8B, static_cast<uint8_t>(0x45 | a << 3), Slot()});
        break;
      case 2:  // mov [rbp + slot], r64
        Bytes({0x48, 0x89, static_cast<uint8_t>(0x45 | a << 3), Slot()});
        break;
      case 3:  // mov r64, r64
        Bytes({0x48, 0x89, static_cast<uint8_t>(0xC0 | b << 3 | a)});
        break;
      case 4: {  // add, sub, and, xor, cmp r64, r64
        static constexpr uint8_t kOps[] = {0x01, 0x29, 0x21, 0x31, 0x39};
        Bytes({0x48, kOps[rng_.Below(5)], static_cast<uint8_t>(0xC0 | b << 3 | a)});
        break;
      }
      case 5:  // mov r32, imm32
        Bytes({static_cast<uint8_t>(0xB8 + a)});
        Imm32(Small());
        break;
      case 6:  // add or cmp r64, imm8
        Bytes({0x48, 0x83, static_cast<uint8_t>((rng_.Percent(50) ? 0xC0 : 0xF8) | a),
               static_cast<uint8_t>(Small())});
        break;
      case 7:  // mov r64, [r64 + disp8]
        Bytes({0x48, 0x8B, static_cast<uint8_t>(0x40 | a << 3 | b),
               static_cast<uint8_t>(8 * rng_.Below(8))});
        break;
      case 8:  // lea r64, [rip + disp32]
        Bytes({0x48, 0x8D, static_cast<uint8_t>(0x05 | a << 3)});
        Imm32(0x200000 + rng_.Below(0x8000) * 8 - static_cast<uint32_t>(out_.size()));
        break;
      case 9:  // call an earlier function
        if (!starts.empty()) {
          const size_t target =
              starts[starts.size() - 1 -
                     rng_.Below(static_cast<uint32_t>(std::min<size_t>(starts.size(), 64)))];
          Bytes({0xE8});
          Imm32(static_cast<uint32_t>(target - (out_.size() + 4)));
        }
        break;
      case 10:  // test eax, eax; je / jne short
        Bytes({0x85, 0xC0, static_cast<uint8_t>(rng_.Percent(50) ? 0x74 : 0x75),
               static_cast<uint8_t>(4 + rng_.Below(60))});
        break;
      case 11:  // jcc near
        Bytes({0x0F, static_cast<uint8_t>(0x84 + rng_.Below(4))});
        Imm32(16 + rng_.Below(400));
        break;
      case 12:  // movzx r32, byte [r64 + disp8]
        Bytes({0x0F, 0xB6, static_cast<uint8_t>(0x40 | a << 3 | b),
               static_cast<uint8_t>(rng_.Below(32))});
        break;
      default:  // xor eax, eax
        Bytes({0x31, 0xC0});
        break;
    }
  }

  std::vector<uint8_t>& out_;
  Rng& rng_;
};

}  // namespace

std::vector<uint8_t> MakeMachineCode(size_t size) {
  Rng rng(0xC0DE);
  std::vector<uint8_t> out;
  out.reserve(size + 1024);
  CodeWriter writer(out, rng);
  std::vector<size_t> starts;
  while (out.size() < size) {
    const size_t start = out.size();
    writer.Function(starts);
    starts.push_back(start);
  }
  FitTo(out, size);
  return out;
}

// --- Runs and random bytes ----------------------------------------------------

std::vector<uint8_t> MakeRuns(size_t size) {
  Rng rng(0x5275);
  const ZipfTable value(256);
  std::vector<uint8_t> out;
  out.reserve(size + 4096);
  while (out.size() < size) {
    const uint32_t kind = rng.Below(100);
    const uint32_t length = kind < 70   ? 1 + rng.Below(16)
                            : kind < 95 ? 16 + rng.Below(240)
                                        : 256 + rng.Below(3840);
    out.insert(out.end(), length, static_cast<uint8_t>(value.Draw(rng)));
  }
  FitTo(out, size);
  return out;
}

std::vector<uint8_t> MakeRandom(size_t size) {
  Rng rng(0x4A4D);
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; i += 8) {
    const uint64_t word = rng.Next();
    for (size_t k = 0; k < 8 && i + k < size; ++k) {
      out[i + k] = static_cast<uint8_t>(word >> (8 * k));
    }
  }
  return out;
}

// --- Source ---------------------------------------------------------------------

namespace {

namespace fs = std::filesystem;

// The regular files under `root` that `keep` accepts, in path order.
template <typename Keep>
std::vector<fs::path> ListFiles(const fs::path& root, Keep keep) {
  std::vector<fs::path> paths;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    return paths;
  }
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && keep(it->path())) {
      paths.push_back(it->path());
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Appends the file at `path`, at most up to `size` bytes in all.
void AppendFile(const fs::path& path, std::vector<uint8_t>& out, size_t size) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  const size_t take = std::min(bytes.size(), size - out.size());
  out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
}

}  // namespace

std::vector<uint8_t> ReadSourceTree(size_t size) {
  std::vector<uint8_t> out;
#ifdef KX9_SOURCE_DIR
  const auto isSource = [](const fs::path& path) {
    const auto extension = path.extension();
    return extension == ".h" || extension == ".cpp" || extension == ".hpp" || extension == ".cc";
  };
  for (const char* directory : {"include", "engine", "front", "expand", "cli", "tests", "bench"}) {
    for (const fs::path& path : ListFiles(fs::path(KX9_SOURCE_DIR) / directory, isSource)) {
      if (out.size() >= size) {
        return out;
      }
      AppendFile(path, out, size);
    }
  }
#endif
#ifdef KX9_STDLIB_INCLUDE_DIR
  for (const fs::path& path :
       ListFiles(fs::path(KX9_STDLIB_INCLUDE_DIR), [](const fs::path&) { return true; })) {
    if (out.size() >= size) {
      return out;
    }
    AppendFile(path, out, size);
  }
#endif
  return out;
}

// --- Mix and the whole corpus ---------------------------------------------------

constexpr size_t kMixSlice = 16 * 1024;

std::vector<uint8_t> MakeMix(const std::vector<CorpusFile>& parts, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size);
  for (size_t slice = 0; out.size() < size && !parts.empty(); ++slice) {
    const std::vector<uint8_t>& part = parts[slice % parts.size()].data;
    if (part.empty()) {
      continue;
    }
    const size_t from = (slice / parts.size()) * kMixSlice % part.size();
    const size_t take = std::min({kMixSlice, part.size() - from, size - out.size()});
    out.insert(out.end(), part.begin() + static_cast<std::ptrdiff_t>(from),
               part.begin() + static_cast<std::ptrdiff_t>(from + take));
  }
  return out;
}

std::vector<CorpusFile> BuildCorpus(size_t fileSize) {
  std::vector<CorpusFile> files;
  files.push_back({"text", MakeText(fileSize)});
  files.push_back({"cxx-source", ReadSourceTree(fileSize)});
  files.push_back({"json", MakeJsonLines(fileSize)});
  files.push_back({"access-log", MakeAccessLog(fileSize)});
  files.push_back({"records", MakeRecords(fileSize)});
  files.push_back({"x86-code", MakeMachineCode(fileSize)});
  files.push_back({"runs", MakeRuns(fileSize)});
  files.push_back({"random", MakeRandom(fileSize)});
  std::erase_if(files, [](const CorpusFile& file) { return file.data.empty(); });
  std::vector<uint8_t> mix = MakeMix(files, fileSize);
  files.push_back({"mix", std::move(mix)});
  return files;
}

// --- Hard cases -------------------------------------------------------------

std::vector<uint8_t> MakeFourLetters(size_t size) {
  static constexpr char kLetters[] = {'A', 'C', 'G', 'T'};
  Rng rng(0xAC67);
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; i += 32) {
    const uint64_t word = rng.Next();
    for (size_t k = 0; k < 32 && i + k < size; ++k) {
      out[i + k] = static_cast<uint8_t>(kLetters[(word >> (2 * k)) & 3]);
    }
  }
  return out;
}

std::vector<uint8_t> MakeThreeLetterRuns(size_t size) {
  Rng rng(0x3AB5);
  std::vector<uint8_t> out;
  out.reserve(size + 4096);
  uint32_t letter = 0;
  while (out.size() < size) {
    letter = (letter + 1 + rng.Below(2)) % 3;  // never the previous letter
    const uint32_t kind = rng.Below(100);
    const uint32_t length = kind < 75   ? 1 + rng.Below(6)
                            : kind < 96 ? 7 + rng.Below(58)
                                        : 65 + rng.Below(4000);
    out.insert(out.end(), length, static_cast<uint8_t>('a' + letter));
  }
  FitTo(out, size);
  return out;
}

std::vector<uint8_t> MakeShortPeriods(size_t size) {
  Rng rng(0x9E71);
  std::vector<uint8_t> out;
  out.reserve(size + 4096);
  while (out.size() < size) {
    const uint32_t period = 1 + rng.Below(16);
    uint8_t pattern[16];
    for (uint32_t i = 0; i < period; ++i) {
      pattern[i] = static_cast<uint8_t>(rng.Below(256));
    }
    const uint32_t length = 300 + rng.Below(3700);
    for (uint32_t i = 0; i < length; ++i) {
      out.push_back(pattern[i % period]);
    }
  }
  FitTo(out, size);
  return out;
}

namespace {

// Appends lower-case words drawn from `words` with `zipf`, space-separated,
// until `out` holds `end` bytes (the last word cut).
void AppendWords(std::vector<uint8_t>& out, size_t end, const std::vector<std::string>& words,
                 const ZipfTable& zipf, Rng& rng) {
  while (out.size() < end) {
    const std::string& word = words[zipf.Draw(rng)];
    const size_t take = std::min(word.size() + 1, end - out.size());
    out.insert(out.end(), word.begin(), word.begin() + static_cast<std::ptrdiff_t>(take - 1));
    if (out.size() < end) {
      out.push_back(' ');
    }
  }
}

}  // namespace

// Built unit by unit. A unit is at least 160 bytes of words, then a fresh
// string T of length + 2 random letters. Before T is appended, two slots of
// the unit's own words are overwritten: T[0, length) at `far` (129 to 160)
// bytes before T, and T[1, length + 2) at `second` bytes before T's second
// byte. At T a compressor therefore finds a far match of `length` bytes, and
// one position later a match one byte longer; only the unit's fresh words are
// overwritten, so no earlier repeat is disturbed.
std::vector<uint8_t> MakeNearRepeats(size_t size) {
  Rng rng(0x1281);
  const std::vector<std::string> words = MakeVocabulary(rng);
  const ZipfTable zipf(kVocabularySize);
  std::vector<uint8_t> out;
  out.reserve(size + 512);
  while (out.size() < size) {
    const size_t start = out.size();
    const uint32_t length = 3 + rng.Below(8);
    const uint32_t far = 129 + rng.Below(32);
    // The second source must lie before T and must not overlap the first.
    uint32_t second = 0;
    do {
      second = length + 2 + rng.Below(160 - (length + 2) + 1);
    } while (second + length > far + 1 && second < far + length + 2);
    AppendWords(out, start + 160 + rng.Below(48), words, zipf, rng);
    const size_t at = out.size();
    uint8_t text[12];
    for (uint32_t i = 0; i < length + 2; ++i) {
      text[i] = static_cast<uint8_t>('a' + rng.Below(26));
    }
    std::copy_n(text, length, out.begin() + static_cast<std::ptrdiff_t>(at - far));
    std::copy_n(text + 1, length + 1, out.begin() + static_cast<std::ptrdiff_t>(at + 1 - second));
    out.insert(out.end(), text, text + length + 2);
  }
  FitTo(out, size);
  return out;
}

std::vector<uint8_t> MakeLongRuns(size_t size) {
  Rng rng(0x10C6);
  std::vector<uint8_t> out;
  out.reserve(size + 8192);
  uint8_t value = 0;
  while (out.size() < size) {
    value = static_cast<uint8_t>(value + 1 + rng.Below(255));  // never the previous value
    const uint32_t length = rng.Percent(70) ? 100 + rng.Below(900) : 1000 + rng.Below(7000);
    out.insert(out.end(), length, value);
  }
  FitTo(out, size);
  return out;
}

// --- Adversarial inputs -------------------------------------------------------
//
// Made against the default engine's match finder. Each generator needs only
// Rng and FitTo; the hash constants are copied here, not taken from the
// engine, so that the inputs stay what they were when the engine changes.

namespace {

// The default engine's hashes when these inputs were made: the top 15 bits
// of the product of a 3-byte key (b0 | b1 << 8 | b2 << 16) with
// kOldMultiplier; for a 5-byte key, of the first four bytes' product with
// it, xor the fifth byte's product with kOldMixer.
constexpr uint32_t kOldMultiplier = 0x9E3779B1u;
constexpr uint32_t kOldMixer = 0x85EBCA77u;
constexpr uint32_t kOldHashBits = 15;

// The inverse of an odd number modulo 2^32: each Newton step doubles the
// number of correct low bits.
constexpr uint32_t InverseOfOdd(uint32_t odd) {
  uint32_t inverse = odd;
  for (int i = 0; i < 5; ++i) {
    inverse *= 2 - odd * inverse;
  }
  return inverse;
}

}  // namespace

std::vector<uint8_t> MakeHash3Collisions(size_t size) {
  constexpr uint32_t kBucket = 0x2A5B;
  std::vector<uint32_t> keys;  // the bucket's ~512 keys
  for (uint32_t key = 0; key < (1u << 24); ++key) {
    if ((key * kOldMultiplier) >> (32 - kOldHashBits) == kBucket) {
      keys.push_back(key);
    }
  }
  Rng rng(0xC3C3);
  std::vector<uint8_t> out;
  out.reserve(size + 3);
  while (out.size() < size) {
    const uint32_t key = keys[rng.Below(static_cast<uint32_t>(keys.size()))];
    out.push_back(static_cast<uint8_t>(key));
    out.push_back(static_cast<uint8_t>(key >> 8));
    out.push_back(static_cast<uint8_t>(key >> 16));
  }
  FitTo(out, size);
  return out;
}

// Each key's first two bytes are the last two of the one before; the other
// three are solved for. For a fifth byte f the first four bytes x must give
// x * kOldMultiplier = (bucket ^ top(f * kOldMixer)) << 17 | r, and since the
// multiplier is odd, x = inverse * (that), where the low 16 bits of r are
// fixed by x's first two bytes and its 17th bit is free.
std::vector<uint8_t> MakeHash5Collisions(size_t size) {
  constexpr uint32_t kBucket = 0x1D2E;
  constexpr uint32_t kInverse = InverseOfOdd(kOldMultiplier);
  static_assert(kInverse * kOldMultiplier == 1);
  Rng rng(0xC5C5);
  std::vector<uint8_t> out = {static_cast<uint8_t>(rng.Below(256)),
                              static_cast<uint8_t>(rng.Below(256))};
  out.reserve(size + 8);
  while (out.size() < size) {
    const uint32_t fifth = rng.Below(256);
    const uint32_t top = kBucket ^ ((fifth * kOldMixer) >> (32 - kOldHashBits));
    const uint32_t firstTwo = out[out.size() - 2] | uint32_t{out.back()} << 8;
    const uint32_t r = ((firstTwo * kOldMultiplier) & 0xFFFF) | rng.Below(2) << 16;
    const uint32_t firstFour = kInverse * (top << (32 - kOldHashBits) | r);
    out.push_back(static_cast<uint8_t>(firstFour >> 16));
    out.push_back(static_cast<uint8_t>(firstFour >> 24));
    out.push_back(static_cast<uint8_t>(fifth));
  }
  FitTo(out, size);
  return out;
}

std::vector<uint8_t> MakeNearKeys(size_t size) {
  static constexpr uint8_t kPrefix[] = {'q', 'u', 'e', 'r', 'y'};
  Rng rng(0x4E4B);
  std::vector<uint8_t> out;
  out.reserve(size + 8);
  while (out.size() < size) {
    out.insert(out.end(), std::begin(kPrefix), std::end(kPrefix));
    out.push_back(static_cast<uint8_t>(rng.Below(256)));
    out.push_back(static_cast<uint8_t>(rng.Below(256)));
  }
  FitTo(out, size);
  return out;
}

std::vector<uint8_t> MakeTwoLetters(size_t size, size_t period) {
  Rng rng(0xAB);
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) {
    out[i] = i >= period ? out[i - period] : static_cast<uint8_t>('a' + rng.Below(2));
  }
  return out;
}

// The de Bruijn sequence as the concatenation, in lexicographic order, of
// the Lyndon words whose length divides 12 (the algorithm of Fredricksen,
// Kessler and Maiorana), repeated.
std::vector<uint8_t> MakeDeBruijn(size_t size) {
  constexpr uint32_t kOrder = 12;
  std::vector<uint8_t> cycle;
  cycle.reserve(size_t{1} << kOrder);
  std::array<uint8_t, kOrder + 1> word{};  // word[1 .. kOrder]
  uint32_t length = 1;
  word[1] = 0;
  // Every Lyndon word over {0, 1} of length at most kOrder, in order: extend
  // the last one periodically, then add 1 to its last symbol below 1.
  for (;;) {
    if (kOrder % length == 0) {
      for (uint32_t i = 1; i <= length; ++i) {
        cycle.push_back(static_cast<uint8_t>('a' + word[i]));
      }
    }
    for (uint32_t i = length + 1; i <= kOrder; ++i) {
      word[i] = word[i - length];
    }
    length = kOrder;
    while (length > 0 && word[length] == 1) {
      --length;
    }
    if (length == 0) {
      break;
    }
    word[length] = 1;
  }
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) {
    out[i] = cycle[i % cycle.size()];
  }
  return out;
}

std::vector<uint8_t> MakeThueMorse(size_t size) {
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) {
    out[i] = static_cast<uint8_t>('a' + (std::popcount(i) & 1));
  }
  return out;
}

std::vector<uint8_t> MakeFibonacciWord(size_t size) {
  std::vector<uint8_t> previous = {'a'};
  std::vector<uint8_t> word = {'a', 'b'};
  while (word.size() < size) {
    std::vector<uint8_t> next = word;
    next.insert(next.end(), previous.begin(), previous.end());
    previous = std::move(word);
    word = std::move(next);
  }
  FitTo(word, size);
  return word;
}

std::vector<uint8_t> MakeRunsThenOther(size_t size, uint32_t run) {
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) {
    out[i] = i % (run + 1) == run ? 'b' : 'a';
  }
  return out;
}

std::vector<CorpusFile> BuildHardCases(size_t fileSize) {
  std::vector<CorpusFile> files;
  files.push_back({"acgt", MakeFourLetters(fileSize)});
  files.push_back({"runs-of-3", MakeThreeLetterRuns(fileSize)});
  files.push_back({"short-periods", MakeShortPeriods(fileSize)});
  files.push_back({"near-repeats", MakeNearRepeats(fileSize)});
  files.push_back({"long-runs", MakeLongRuns(fileSize)});
  const size_t small = fileSize / 4;
  files.push_back({"collide-3", MakeHash3Collisions(small)});
  files.push_back({"collide-5", MakeHash5Collisions(small)});
  files.push_back({"near-keys", MakeNearKeys(small)});
  files.push_back({"two-letters", MakeTwoLetters(small, small)});
  files.push_back({"two-letters-4k", MakeTwoLetters(small, 4096)});
  files.push_back({"de-bruijn-12", MakeDeBruijn(small)});
  files.push_back({"thue-morse", MakeThueMorse(small)});
  files.push_back({"fibonacci", MakeFibonacciWord(small)});
  files.push_back({"runs-518", MakeRunsThenOther(small, 518)});
  return files;
}

// --- Files of this machine --------------------------------------------------

namespace {

constexpr size_t kMiB = size_t{1} << 20;

// Where the files of one kind come from: the regular files (not symbolic
// links) of `directory` whose name `keep` accepts, at any depth when
// `recursive`, else directly inside it. A directory ending in '*' stands for
// every directory beside it whose name starts with what comes before.
struct SystemSource {
  const char* directory;
  bool recursive;
  bool (*keep)(const fs::path& path);
};

struct SystemKind {
  const char* name;
  size_t size;
  std::vector<SystemSource> sources;
  // Only the first file found is read (one executable).
  bool firstFileOnly = false;
};

bool AnyFile(const fs::path&) {
  return true;
}
bool CopyrightFile(const fs::path& path) {
  return path.filename() == "copyright";
}
bool XmlFile(const fs::path& path) {
  return path.extension() == ".xml";
}
bool JsonFile(const fs::path& path) {
  return path.extension() == ".json";
}
bool GzipFile(const fs::path& path) {
  return path.extension() == ".gz";
}
bool ChangelogGzipFile(const fs::path& path) {
  return path.filename() == "changelog.Debian.gz";
}

// The directories `pattern` stands for, sorted.
std::vector<fs::path> ExpandDirectory(const std::string& pattern) {
  std::vector<fs::path> directories;
  std::error_code ec;
  if (!pattern.ends_with('*')) {
    if (fs::is_directory(pattern, ec)) {
      directories.emplace_back(pattern);
    }
    return directories;
  }
  const fs::path prefix(pattern.substr(0, pattern.size() - 1));
  const std::string start = prefix.filename().string();
  for (fs::directory_iterator it(prefix.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_directory(ec) && it->path().filename().string().starts_with(start)) {
      directories.push_back(it->path());
    }
  }
  std::sort(directories.begin(), directories.end());
  return directories;
}

// The files of `source`, sorted by path.
std::vector<fs::path> SourceFiles(const SystemSource& source) {
  std::vector<fs::path> paths;
  for (const fs::path& directory : ExpandDirectory(source.directory)) {
    std::error_code ec;
    const auto visit = [&](const fs::directory_entry& entry) {
      std::error_code entryEc;
      if (!entry.is_symlink(entryEc) && entry.is_regular_file(entryEc) &&
          source.keep(entry.path())) {
        paths.push_back(entry.path());
      }
    };
    if (source.recursive) {
      for (fs::recursive_directory_iterator it(directory, ec), end; !ec && it != end;
           it.increment(ec)) {
        visit(*it);
      }
    } else {
      for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        visit(*it);
      }
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string DescribeSources(const SystemKind& kind) {
  std::string text;
  for (const SystemSource& source : kind.sources) {
    text += text.empty() ? "" : ", ";
    text += source.directory;
  }
  return text;
}

// An x86-64 ELF file starts with 7F 'E' 'L' 'F' and has machine 62 at byte 18.
bool IsX86_64Elf(const std::vector<uint8_t>& data) {
  return data.size() >= 20 && data[0] == 0x7F && data[1] == 'E' && data[2] == 'L' &&
         data[3] == 'F' && data[18] == 62 && data[19] == 0;
}

const std::vector<SystemKind>& SystemKinds() {
  static const std::vector<SystemKind> kinds = {
      {"sys-text",
       kMiB + kMiB / 2,
       {{"/usr/share/common-licenses", false, AnyFile}, {"/usr/share/doc", true, CopyrightFile}}},
      {"sys-headers", 4 * kMiB, {{"/usr/include", true, AnyFile}}},
      {"sys-x86-64",
       4 * kMiB,
       {{"/usr/bin/cmake", false, AnyFile},
        {"/usr/bin/ctest", false, AnyFile},
        {"/usr/lib/gcc/x86_64-linux-gnu", true,
         [](const fs::path& path) { return path.filename() == "cc1plus"; }}},
       true},
      {"sys-xml",
       2 * kMiB,
       {{"/usr/share/mime/packages", false, XmlFile},
        {"/usr/share/xml/iso-codes", false, XmlFile},
        {"/usr/share/X11/xkb/rules", false, XmlFile}}},
      {"sys-json",
       kMiB,
       {{"/usr/share/iso-codes/json", false, JsonFile}, {"/usr/share/cmake-*", true, JsonFile}}},
      {"sys-gz",
       kMiB,
       {{"/usr/share/man/man1", false, GzipFile}, {"/usr/share/doc", true, ChangelogGzipFile}}},
  };
  return kinds;
}

// The files of `source` when it names a file rather than a directory.
std::vector<fs::path> SourcePaths(const SystemSource& source) {
  std::error_code ec;
  if (fs::is_regular_file(source.directory, ec)) {
    return {fs::path(source.directory)};
  }
  return SourceFiles(source);
}

}  // namespace

std::vector<CorpusFile> ReadSystemFiles(std::vector<std::string>& notes) {
  std::vector<CorpusFile> files;
  for (const SystemKind& kind : SystemKinds()) {
    CorpusFile file{kind.name, {}};
    size_t read = 0;
    for (const SystemSource& source : kind.sources) {
      for (const fs::path& path : SourcePaths(source)) {
        if (file.data.size() >= kind.size || (kind.firstFileOnly && read > 0)) {
          break;
        }
        AppendFile(path, file.data, kind.size);
        ++read;
      }
    }
    if (kind.firstFileOnly && !file.data.empty() && !IsX86_64Elf(file.data)) {
      notes.push_back(std::string(kind.name) + " skipped: the executable found is not x86-64");
      continue;
    }
    if (file.data.empty()) {
      notes.push_back(std::string(kind.name) + " skipped: nothing found in " +
                      DescribeSources(kind));
      continue;
    }
    if (file.data.size() < kind.size) {
      notes.push_back(std::string(kind.name) + ": only " + std::to_string(file.data.size()) +
                      " of " + std::to_string(kind.size) + " bytes found in " +
                      DescribeSources(kind));
    }
    files.push_back(std::move(file));
  }
  return files;
}

// --- A corpus on disk -------------------------------------------------------

bool WriteCorpus(const std::string& folder, const std::vector<CorpusFile>& files,
                 std::string& error) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    error = "cannot create " + folder + ": " + ec.message();
    return false;
  }
  std::ofstream manifest(fs::path(folder) / "manifest.tsv", std::ios::binary | std::ios::trunc);
  for (size_t i = 0; i < files.size(); ++i) {
    // Numbered names, so that any file name in KX9_BENCH_FILES is safe here.
    char name[32];
    std::snprintf(name, sizeof name, "%03zu.bin", i);
    std::ofstream out(fs::path(folder) / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(files[i].data.data()),
              static_cast<std::streamsize>(files[i].data.size()));
    if (!out) {
      error = "cannot write " + (fs::path(folder) / name).string();
      return false;
    }
    manifest << files[i].name << '\t' << files[i].data.size() << '\t' << name << '\n';
  }
  if (!manifest.flush()) {
    error = "cannot write " + (fs::path(folder) / "manifest.tsv").string();
    return false;
  }
  return true;
}

bool ReadCorpus(const std::string& folder, std::vector<CorpusFile>& files, std::string& error) {
  std::ifstream manifest(fs::path(folder) / "manifest.tsv", std::ios::binary);
  if (!manifest) {
    error = "cannot read " + (fs::path(folder) / "manifest.tsv").string();
    return false;
  }
  std::string line;
  while (std::getline(manifest, line)) {
    const size_t tab1 = line.find('\t');
    const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) {
      error = "bad manifest line \"" + line + "\"";
      return false;
    }
    const fs::path path = fs::path(folder) / line.substr(tab2 + 1);
    std::ifstream in(path, std::ios::binary);
    CorpusFile file{line.substr(0, tab1),
                    {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
    if (!in || in.bad() ||
        std::to_string(file.data.size()) != line.substr(tab1 + 1, tab2 - tab1 - 1)) {
      error = "cannot read " + path.string() + " in full";
      return false;
    }
    files.push_back(std::move(file));
  }
  return true;
}

bool ReadListedFiles(const std::string& list, std::vector<CorpusFile>& files, std::string& error) {
  size_t begin = 0;
  while (begin <= list.size()) {
    size_t end = list.find(':', begin);
    if (end == std::string::npos) {
      end = list.size();
    }
    const std::string path = list.substr(begin, end - begin);
    begin = end + 1;
    if (path.empty()) {
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      error = "cannot read " + path;
      return false;
    }
    CorpusFile file{fs::path(path).filename().string(),
                    {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
    if (in.bad()) {
      error = "error reading " + path;
      return false;
    }
    // Keep names unique: they key the results.
    const std::string base = file.name;
    for (int n = 2; std::any_of(files.begin(), files.end(),
                                [&](const CorpusFile& f) { return f.name == file.name; });
         ++n) {
      file.name = base + "~" + std::to_string(n);
    }
    files.push_back(std::move(file));
  }
  return true;
}

}  // namespace kx9::bench

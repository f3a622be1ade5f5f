// SPDX-License-Identifier: MIT
#include "tests/support/corpus.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "tests/support/random.h"

namespace kx9::corpus {
namespace {

// Ranks 0 to n - 1 with weight 1 / (rank + 1), from integer weights, so the
// draws do not depend on how a library rounds pow().
class ZipfTable {
 public:
  // Entry i of cumulative_ becomes the sum of the weights of ranks 0 to i. For n = 3 the weights
  // are 4294967296, 2147483648 and 1431655765, so the entries are 4294967296, 6442450944 and
  // 7874106709. n must be at least 1, because Draw divides by the last entry.
  explicit ZipfTable(uint32_t n) : cumulative_(n) {
    uint64_t sum = 0;
    for (uint32_t rank = 0; rank < n; ++rank) {
      // The division rounds down but never reaches 0 for a 32-bit rank, so the sums rise strictly
      // and each rank keeps a share of the draws.
      sum += (uint64_t{1} << 32) / (rank + 1);
      cumulative_[rank] = sum;
    }
  }

  // Turns one 64-bit draw into a rank by finding the slice of the cumulative sums in which the
  // target falls. With n = 2 the sums are 4294967296 and 6442450944: a target of 4294967295 gives
  // rank 0 and 4294967296 gives rank 1, so rank 0 covers twice as many targets.
  uint32_t Draw(Random& rng) const {
    const uint64_t target = rng.Next() % cumulative_.back();
    // The search is for the first sum strictly above the target, since a target equal to a sum
    // already belongs to the next rank. The target is below the last sum, so the result is never
    // end().
    const auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), target);
    return static_cast<uint32_t>(it - cumulative_.begin());
  }

 private:
  // Strictly ascending, as the binary search in Draw requires; the last entry is the total weight.
  std::vector<uint64_t> cumulative_;
};

// Copies the characters alone; no terminating zero reaches the output.
void Append(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// Formats into a stack buffer and appends the result without its terminator. The arguments pass
// through to snprintf unconverted, so callers cast each one to the exact type that its conversion
// names. A failed conversion appends nothing.
template <typename... Args>
void AppendFormat(std::vector<uint8_t>& out, const char* format, Args... args) {
  char line[512];
  const int n = std::snprintf(line, sizeof line, format, args...);
  if (n > 0) {
    // snprintf returns the length the whole text would have had, not what it stored, so a result
    // of 600 must be held to the 511 characters that are really in the buffer.
    Append(out, std::string_view(line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1)));
  }
}

// Uses exactly one draw. N comes from the array's type, so a list can grow without a change here,
// though any change to a list alters the generated bytes.
template <size_t N>
const char* Pick(Random& rng, const std::array<const char*, N>& choices) {
  return choices[rng.Below(N)];
}

// The generators append whole items until they have at least `size` bytes; this cuts the surplus,
// so the last item may end in the middle. The shrink request then lets go of the room reserved for
// the overshoot.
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

// Both the word list and the ZipfTable drawn over it use this size, so that every rank drawn is a
// valid index. It must stay at least as large as kCommonWords, which fills the first places.
constexpr uint32_t kVocabularySize = 4000;
// The limit counts punctuation attached to a word but not the line break.
constexpr uint32_t kLineWidth = 72;

// The common words come first, so the low ranks that ZipfTable favours land on them; invented
// words of 2 to 4 syllables fill the rest and may repeat. Every word starts with a lower-case
// letter, which MakeText relies on when it makes capitals. The draws come from the caller's
// generator, so a change here also shifts everything the caller draws afterwards.
std::vector<std::string> MakeVocabulary(Random& rng) {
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

// Paragraphs of 2 to 8 sentences, each of 4 to 21 words, wrapped at kLineWidth. The seed is fixed
// and `size` decides only when to stop, so a shorter text is a prefix of a longer one and a size
// of 0 gives an empty vector.
std::vector<uint8_t> MakeText(size_t size) {
  Random rng(0x7E47);
  const std::vector<std::string> words = MakeVocabulary(rng);
  const ZipfTable zipf(kVocabularySize);
  std::vector<uint8_t> out;
  // The extra room is only a hint: a last paragraph that overshoots further makes the vector grow,
  // and the content stays the same.
  out.reserve(size + 256);
  while (out.size() < size) {
    uint32_t column = 0;
    const uint32_t sentences = 2 + rng.Below(7);
    for (uint32_t s = 0; s < sentences; ++s) {
      const uint32_t length = 4 + rng.Below(18);
      for (uint32_t w = 0; w < length; ++w) {
        // A copy, because the capital and the punctuation below must not change the shared
        // vocabulary.
        std::string word = words[zipf.Draw(rng)];
        if (w == 0) {
          // Arithmetic on the letter codes: 't' is 116, and 116 - 97 + 65 = 84 is 'T'. It holds
          // only for a lower-case first letter.
          word[0] = static_cast<char>(word[0] - 'a' + 'A');
        }
        if (w + 1 == length) {
          // Of the 20 values, 17 end the sentence with a full stop, 2 with a question mark and 1
          // with an exclamation mark. The comma draw in the other branch is not made for a last
          // word.
          const uint32_t end = rng.Below(20);
          word += end < 17 ? "." : end < 19 ? "?" : "!";
        } else if (rng.Below(12) == 0) {
          word += ",";
        }
        // The 1 stands for the space that would precede the word. At column 66 a five-character
        // word ends exactly at 72 and stays; at column 68 it would reach 74 and moves to the next
        // line. The test for column 0 keeps a blank line from opening a paragraph.
        if (column != 0 && column + 1 + word.size() > kLineWidth) {
          Append(out, "\n");
          column = 0;
        } else if (column != 0) {
          // This also separates sentences, because the column carries on from one sentence to the
          // next within a paragraph.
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
  // For example, 90061001 ms is 90061 s: one whole day gives day 18, 25 hours wrap to 01, 1501
  // minutes wrap to 01, and the rest is 01.001, so the text is 2024-05-18T01:01:01.001Z.
  const uint64_t s = ms / 1000;
  AppendFormat(out, "2024-05-%02uT%02u:%02u:%02u.%03uZ", static_cast<unsigned>(17 + s / 86400),
               static_cast<unsigned>(s / 3600 % 24), static_cast<unsigned>(s / 60 % 60),
               static_cast<unsigned>(s % 60), static_cast<unsigned>(ms % 1000));
}

// The limits are cumulative over 0 to 999, so each share is the difference from the limit before
// it: 820 values give 200, then 50, 30, 40, 20 and 25 for the codes that follow, and the last 15
// give 500. Moving one limit changes the shares on both sides of it.
uint32_t HttpStatus(Random& rng) {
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

// Cumulative limits again: 70 values of 100 give GET, 20 POST, 6 PUT and 4 DELETE.
const char* HttpMethod(Random& rng) {
  const uint32_t r = rng.Below(100);
  return r < 70 ? "GET" : r < 90 ? "POST" : r < 96 ? "PUT" : "DELETE";
}

}  // namespace

// One JSON object per line with a fixed order of keys, mixing highly repetitive fields with others
// that hardly repeat, such as the trace. The final cut usually falls inside a line, so the last
// one need not be valid JSON.
std::vector<uint8_t> MakeJsonLines(size_t size) {
  Random rng(0x150A);
  const ZipfTable users(50000);
  const ZipfTable latency(2000);
  std::vector<uint8_t> out;
  out.reserve(size + 512);
  // Starts at 08:00:00.000. Steps of 0 to 249 ms follow, so times never go back and neighbouring
  // lines may share one.
  uint64_t ms = 8 * 3600 * 1000;
  while (out.size() < size) {
    ms += rng.Below(250);
    // One draw settles both the level and the list of messages, which keeps them consistent: 85
    // gives "debug" with a message from the info list, 92 gives "warn" with one from the warning
    // list. The limits 90 and 97 appear in both chains and must be changed together.
    const uint32_t levelDraw = rng.Below(100);
    const char* level = levelDraw < 80   ? "info"
                        : levelDraw < 90 ? "debug"
                        : levelDraw < 97 ? "warn"
                                         : "error";
    const char* message = levelDraw < 90   ? Pick(rng, kInfoMessages)
                          : levelDraw < 97 ? Pick(rng, kWarnMessages)
                                           : Pick(rng, kErrorMessages);
    // The index is kept because the host name repeats the service name; a second pick could name a
    // different service.
    const uint32_t service = rng.Below(kServices.size());
    Append(out, "{\"ts\":\"");
    AppendIsoTime(out, ms);
    AppendFormat(out, "\",\"level\":\"%s\",\"svc\":\"%s\",\"host\":\"%s-%02u\",", level,
                 kServices[service], kServices[service], static_cast<unsigned>(rng.Below(12)));
    // Every draw in a statement of its own: the order in which a compiler
    // evaluates function arguments is not fixed.
    const char* method = HttpMethod(rng);
    // All 64 bits are printed as 16 hexadecimal digits, so this field gives a compressor little to
    // match from line to line.
    const uint64_t trace = rng.Next();
    AppendFormat(out, "\"trace\":\"%016llx\",\"method\":\"%s\",",
                 static_cast<unsigned long long>(trace), method);
    switch (rng.Below(4)) {
      case 0: {
        // From 100000 to 999999, so the number has six digits every time.
        const uint32_t id = 100000 + rng.Below(900000);
        const char* resource = Pick(rng, kResources);
        AppendFormat(out, "\"path\":\"/api/v2/%s/%u\",", resource, static_cast<unsigned>(id));
        break;
      }
      case 1: {
        const char* resource = Pick(rng, kResources);
        // Drawn separately from the user at the end of the line, so the two can differ. Ranks stay
        // below 50000 and fit the five digits of the format.
        const uint32_t user = users.Draw(rng);
        AppendFormat(out, "\"path\":\"/api/v2/users/u%05u/%s\",", static_cast<unsigned>(user),
                     resource);
        break;
      }
      case 2: {
        const uint32_t page = 1 + rng.Below(9);
        const char* word = Pick(rng, kCommonWords);
        AppendFormat(out, "\"path\":\"/api/v2/search?q=%s&page=%u\",", word,
                     static_cast<unsigned>(page));
        break;
      }
      default:
        Append(out, "\"path\":\"/health\",");
        break;
    }
    const uint32_t user = users.Draw(rng);
    // Two draws make one number from 0 to 16383: a high part of 3 and a low part of 10 give 3 *
    // 256 + 10 = 778.
    const uint32_t bytesHigh = rng.Below(64);
    const uint32_t bytesLow = rng.Below(256);
    // The rank starts at 0, so adding 1 gives 1 to 2000 ms, with the short times the most
    // frequent.
    const uint32_t milliseconds = 1 + latency.Draw(rng);
    const uint32_t status = HttpStatus(rng);
    AppendFormat(out, "\"status\":%u,\"ms\":%u,\"bytes\":%u,\"user\":\"u%05u\",\"msg\":\"%s\"}\n",
                 static_cast<unsigned>(status), static_cast<unsigned>(milliseconds),
                 static_cast<unsigned>(bytesHigh * 256 + bytesLow), static_cast<unsigned>(user),
                 message);
  }
  FitTo(out, size);
  return out;
}

namespace {

// The order matters: MakeAccessLog favours the first two entries and draws with the literal count
// 6, so the list and that line must change together.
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
// Listed from most to least requested, because the position is used as a ZipfTable rank.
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

// Requests come from a fixed pool of 300 random clients with very uneven shares, so the same
// addresses keep returning, as in a real server log. Time moves on by 0 to 2 seconds per line.
std::vector<uint8_t> MakeAccessLog(size_t size) {
  Random rng(0xACCE55);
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
    // The 32-bit value is printed as four decimal bytes, highest first. It is unsigned, so the
    // shift by 24 brings in no sign bits.
    AppendFormat(out, "%u.%u.%u.%u - - [17/May/2024:%02u:%02u:%02u +0000] ", ip >> 24,
                 (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF,
                 static_cast<unsigned>(s / 3600 % 24), static_cast<unsigned>(s / 60 % 60),
                 static_cast<unsigned>(s % 60));
    // Drawn before the path and independently of it; it is needed again below to decide the byte
    // count.
    const uint32_t status = HttpStatus(rng);
    // Every draw in a statement of its own: the order in which a compiler
    // evaluates function arguments is not fixed.
    if (rng.Percent(75)) {
      const char* path = kStaticPaths[pathRank.Draw(rng)];
      const char* method = HttpMethod(rng);
      AppendFormat(out, "\"%s %s HTTP/1.1\" ", method, path);
    } else {
      const char* word = Pick(rng, kCommonWords);
      const uint32_t product = 1000 + rng.Below(9000);
      AppendFormat(out, "\"GET /products/%u?ref=%s HTTP/1.1\" ", static_cast<unsigned>(product),
                   word);
    }
    // The condition is evaluated before either branch, so the order of the two draws is fixed. The
    // first two agents share 60 draws in 100 and a third of the other 40, about 73 in all; each of
    // the remaining four gets under 7.
    const char* agent = kUserAgents[rng.Below(100) < 60 ? rng.Below(2) : rng.Below(6)];
    const char* referrer = Pick(rng, kReferrers);
    // Responses 204 and 304 carry no body, so they log 0 bytes. No number is drawn for them, which
    // moves the later draws along but stays repeatable, since the status comes from the same
    // generator.
    const uint32_t bytes = status == 304 || status == 204 ? 0 : rng.Below(60000);
    AppendFormat(out, "%u %u \"%s\" \"%s\"\n", static_cast<unsigned>(status),
                 static_cast<unsigned>(bytes), referrer, agent);
  }
  FitTo(out, size);
  return out;
}

// --- Binary records -----------------------------------------------------------

namespace {

// Each symbol must fit the 8-byte field that MakeRecords copies it into; the longest here has five
// characters. The order sets how often each is drawn.
constexpr auto kSymbols = std::to_array<const char*>({
    "AAPL", "MSFT", "GOOG", "AMZN", "NVDA", "META", "TSLA", "BRK.B", "JPM", "V",
    "XOM",  "UNH",  "JNJ",  "WMT",  "PG",   "MA",   "HD",   "CVX",   "KO",  "PEP",
});

// Writes the low byte first whatever the byte order of the host. The type T alone decides the
// width, which is why callers cast. A negative value is sign-extended and then cut to its own
// size: -2 as int32_t gives FE FF FF FF.
template <typename T>
void PutLittle(std::vector<uint8_t>& out, T value) {
  for (size_t i = 0; i < sizeof(T); ++i) {
    out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
  }
}

}  // namespace

// Fixed records of 32 bytes: 4 + 4 + 4 for id, time and price, 2 for quantity, 1 + 1 for side and
// venue, 8 for the symbol, 4 + 4 for account and flags. Equal fields therefore recur at multiples
// of 32 bytes. A size that is not such a multiple cuts the last record.
std::vector<uint8_t> MakeRecords(size_t size) {
  Random rng(0x4EC0);
  const ZipfTable quantity(500);
  const ZipfTable symbolRank(kSymbols.size());
  // One running price per symbol, kept across records, so successive prices of a symbol differ by
  // little.
  std::array<int32_t, kSymbols.size()> price{};
  for (size_t i = 0; i < price.size(); ++i) {
    price[i] = static_cast<int32_t>(2000 + rng.Below(60000));  // cents
  }
  std::vector<uint8_t> out;
  // A record overshoots by at most 31 bytes, so this room is enough and the vector does not grow
  // while it is filled.
  out.reserve(size + 32);
  uint32_t id = 1000000;
  uint32_t time = 1715932800;
  while (out.size() < size) {
    const uint32_t symbol = symbolRank.Draw(rng);
    // A step of -20 to +20 cents. The draw is made signed before 20 is taken away, so that the
    // subtraction can go below zero.
    price[symbol] += static_cast<int32_t>(rng.Below(41)) - 20;
    time += rng.Below(4);
    PutLittle(out, id++);
    PutLittle(out, time);
    PutLittle(out, price[symbol]);
    PutLittle(out, static_cast<uint16_t>(1 + quantity.Draw(rng)));
    PutLittle(out, static_cast<uint8_t>(rng.Below(2)));  // side
    PutLittle(out, static_cast<uint8_t>(rng.Below(6)));  // venue
    // Starts as zeros, so the bytes after a short symbol are well defined: a one-letter symbol
    // leaves seven zero bytes.
    char code[8] = {};
    std::copy_n(kSymbols[symbol], std::char_traits<char>::length(kSymbols[symbol]), code);
    out.insert(out.end(), code, code + sizeof code);
    PutLittle(out, static_cast<uint32_t>(70000 + rng.Below(500)));                    // account
    // Mostly 0, otherwise a single bit from 0 to 7. The bit number is drawn only when it is
    // needed.
    PutLittle(out, static_cast<uint32_t>(rng.Percent(90) ? 0 : 1u << rng.Below(8)));  // flags
  }
  FitTo(out, size);
  return out;
}

// --- Machine code --------------------------------------------------------------

namespace {

// Writes x86-64 functions as bytes, one random instruction after another. The result has the
// statistics of machine code but is not a program to run: jump distances are random and need not
// land on an instruction. It keeps references, so the vector and the generator must outlive it.
// Alignment and relative addresses are measured from the start of the vector.
class CodeWriter {
 public:
  CodeWriter(std::vector<uint8_t>& out, Random& rng) : out_(out), rng_(rng) {}

  // The braces at the call sites matter twice: they evaluate their elements from left to right, so
  // draws inside them have a fixed order, and they reject narrowing, so computed bytes need an
  // explicit cast.
  void Bytes(std::initializer_list<uint8_t> bytes) { out_.insert(out_.end(), bytes); }
  void Imm32(uint32_t value) { PutLittle(out_, value); }

  // A register 0 to 7, the low ones far more often, as compilers use them.
  uint8_t Reg() {
    // The 16 values give registers 0 to 7 the shares 3, 3, 2, 2, 1, 2, 1 and 2. For example, 11
    // falls in the middle range and gives 3 + 11 % 3 = 5.
    const uint32_t r = rng_.Below(16);
    return static_cast<uint8_t>(r < 8 ? r % 3 : r < 13 ? 3 + r % 3 : 6 + r % 2);
  }
  // A stack slot below the frame pointer.
  uint8_t Slot() { return static_cast<uint8_t>(-8 * static_cast<int>(1 + rng_.Below(12))); }
  // A small immediate or displacement.
  uint32_t Small() { return rng_.Percent(70) ? rng_.Below(16) : rng_.Below(4096); }

  // Appends a prologue, 5 to 54 random instructions, the matching epilogue and padding to the next
  // multiple of 16. `starts` holds the offsets of functions already finished, from which call
  // targets are chosen; it is only read here.
  void Function(const std::vector<size_t>& starts) {
    Bytes({0x55, 0x48, 0x89, 0xE5});  // push rbp; mov rbp, rsp
    // Remembered until the epilogue, so that the registers are popped exactly when they were
    // pushed.
    const bool saves = rng_.Percent(50);
    if (saves) {
      Bytes({0x53, 0x41, 0x54});  // push rbx; push r12
    }
    // A multiple of 16, kept because the closing add must carry the same byte as this sub for the
    // two to cancel.
    const uint8_t frame = static_cast<uint8_t>(16 * (1 + rng_.Below(8)));
    Bytes({0x48, 0x83, 0xEC, frame});  // sub rsp, frame
    const uint32_t count = 5 + rng_.Below(50);
    for (uint32_t i = 0; i < count; ++i) {
      Instruction(starts);
    }
    Bytes({0x48, 0x83, 0xC4, frame});  // add rsp, frame
    if (saves) {
      // In the reverse order of the pushes, as the stack requires.
      Bytes({0x41, 0x5C, 0x5B});  // pop r12; pop rbx
    }
    Bytes({0x5D, 0xC3});  // pop rbp; ret
    // The gap is measured afresh each time, and the six-byte filler is used only when it fits, so
    // the boundary is never passed. At size 37 the gap is 11: one long filler brings it to 43, and
    // five single bytes then reach 48.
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
  // Both registers are drawn before the case is chosen, whether or not the case uses them, so the
  // draws stay in step. Case 10 writes two instructions, and case 9 writes none while there is no
  // earlier function.
  void Instruction(const std::vector<size_t>& starts) {
    const uint8_t a = Reg();
    const uint8_t b = Reg();
    switch (rng_.Below(14)) {
      case 0:
      case 1:  // mov r64, [rbp + slot]
        // 0x45 selects rbp plus an 8-bit displacement, and the register goes into bits 3 to 5; the
        // shift binds tighter than the or. Register 3 gives 0x45 | 0x18 = 0x5D. Values above 7
        // would spill into the mode bits.
        Bytes({0x48, 0x8B, static_cast<uint8_t>(0x45 | a << 3), Slot()});
        break;
      case 2:  // mov [rbp + slot], r64
        Bytes({0x48, 0x89, static_cast<uint8_t>(0x45 | a << 3), Slot()});
        break;
      case 3:  // mov r64, r64
        // 0xC0 selects register to register, with the source b in bits 3 to 5 and the destination
        // a in bits 0 to 2. With a = 1 and b = 2 the byte is 0xD1, which is mov rcx, rdx.
        Bytes({0x48, 0x89, static_cast<uint8_t>(0xC0 | b << 3 | a)});
        break;
      case 4: {  // add, sub, and, xor, cmp r64, r64
        static constexpr uint8_t kOps[] = {0x01, 0x29, 0x21, 0x31, 0x39};
        Bytes({0x48, kOps[rng_.Below(5)], static_cast<uint8_t>(0xC0 | b << 3 | a)});
        break;
      }
      case 5:  // mov r32, imm32
        // This form has no operand byte: the register is part of the opcode, 0xB8 to 0xBF.
        Bytes({static_cast<uint8_t>(0xB8 + a)});
        Imm32(Small());
        break;
      case 6:  // add or cmp r64, imm8
        // The same opcode serves both operations; the middle bits of the third byte choose, 0xC0
        // for add and 0xF8 for cmp. Only the low byte of the small value is kept, so 0x123 becomes
        // 0x23.
        Bytes({0x48, 0x83, static_cast<uint8_t>((rng_.Percent(50) ? 0xC0 : 0xF8) | a),
               static_cast<uint8_t>(Small())});
        break;
      case 7:  // mov r64, [r64 + disp8]
        Bytes({0x48, 0x8B, static_cast<uint8_t>(0x40 | a << 3 | b),
               static_cast<uint8_t>(8 * rng_.Below(8))});
        break;
      case 8:  // lea r64, [rip + disp32]
        Bytes({0x48, 0x8D, static_cast<uint8_t>(0x05 | a << 3)});
        // Subtracting the current position makes the displacement shrink as the code grows, so
        // that instructions far apart refer to one fixed 256 KiB range and can name the same
        // address with different bytes.
        Imm32(0x200000 + rng_.Below(0x8000) * 8 - static_cast<uint32_t>(out_.size()));
        break;
      case 9:  // call an earlier function
        if (!starts.empty()) {
          // Chooses among the latest 64 functions at most. With 100 starts the index runs from 36
          // to 99, with 3 starts from 0 to 2.
          const size_t target =
              starts[starts.size() - 1 -
                     rng_.Below(static_cast<uint32_t>(std::min<size_t>(starts.size(), 64)))];
          Bytes({0xE8});
          // A call counts from the byte after its 4-byte operand, and the opcode is already
          // written, hence the + 4. A call at offset 40 to target 0 sees size 41 and stores 0 -
          // 45, which is D3 FF FF FF. The unsigned subtraction wraps to just that value.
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
  Random& rng_;
};

}  // namespace

// The vector starts empty, so the first function is at offset 0 and the padding keeps each later
// one on a multiple of 16.
std::vector<uint8_t> MakeMachineCode(size_t size) {
  Random rng(0xC0DE);
  std::vector<uint8_t> out;
  out.reserve(size + 1024);
  CodeWriter writer(out, rng);
  std::vector<size_t> starts;
  while (out.size() < size) {
    const size_t start = out.size();
    writer.Function(starts);
    // Recorded only after the function is written, so a function never calls itself and the first
    // one has nothing to call.
    starts.push_back(start);
  }
  FitTo(out, size);
  return out;
}

// --- Runs and random bytes ----------------------------------------------------

std::vector<uint8_t> MakeRuns(size_t size) {
  Random rng(0x5275);
  // Low byte values are by far the most frequent. Two runs in a row may draw the same value and
  // then merge into one longer run.
  const ZipfTable value(256);
  std::vector<uint8_t> out;
  out.reserve(size + 4096);
  while (out.size() < size) {
    // Of 100 values, 70 give runs of 1 to 16 bytes, 25 give 16 to 255 and 5 give 256 to 4095. The
    // rare long runs still supply a large part of the bytes.
    const uint32_t kind = rng.Below(100);
    const uint32_t length = kind < 70   ? 1 + rng.Below(16)
                            : kind < 95 ? 16 + rng.Below(240)
                                        : 256 + rng.Below(3840);
    out.insert(out.end(), length, static_cast<uint8_t>(value.Draw(rng)));
  }
  FitTo(out, size);
  return out;
}

// Takes eight bytes from each draw, low byte first, so the result does not depend on the byte
// order of the host. The vector has its final size from the start; for size 10 the inner bound
// stops the second draw after two bytes.
std::vector<uint8_t> MakeRandom(size_t size) {
  Random rng(0x4A4D);
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; i += 8) {
    const uint64_t word = rng.Next();
    for (size_t k = 0; k < 8 && i + k < size; ++k) {
      out[i + k] = static_cast<uint8_t>(word >> (8 * k));
    }
  }
  return out;
}

// --- C++ source -------------------------------------------------------------

namespace {

constexpr auto kIncludes = std::to_array<const char*>({
    "<algorithm>",
    "<array>",
    "<cstddef>",
    "<cstdint>",
    "<cstring>",
    "<memory>",
    "<span>",
    "<string>",
    "<utility>",
    "<vector>",
    "<optional>",
    "<string_view>",
});
constexpr auto kNouns = std::to_array<const char*>({
    "window", "match",  "offset", "length", "position", "table",     "chunk",  "block",
    "stream", "bits",   "count",  "index",  "head",     "link",      "value",  "size",
    "input",  "output", "buffer", "state",  "limit",    "candidate", "symbol", "field",
});
constexpr auto kVerbs = std::to_array<const char*>({
    "Find",
    "Build",
    "Read",
    "Write",
    "Put",
    "Take",
    "Slide",
    "Count",
    "Copy",
    "Check",
    "Reset",
    "Make",
    "Fill",
    "Store",
    "Load",
    "Skip",
});
// Repeating an entry is how it gets more weight: uint32_t holds three of the nine places.
constexpr auto kTypes = std::to_array<const char*>({
    "uint32_t",
    "uint32_t",
    "uint32_t",
    "size_t",
    "uint8_t",
    "uint16_t",
    "uint64_t",
    "bool",
    "int",
});
constexpr auto kOperators = std::to_array<const char*>({"+", "-", "*", "<<", ">>", "&", "|", "^"});
constexpr auto kComparisons = std::to_array<const char*>({"<", "<=", "==", "!=", ">", ">="});
constexpr auto kCommentWords = std::to_array<const char*>({
    "the",  "of",   "a",     "to",  "is",   "and",  "every",  "each",
    "next", "last", "first", "one", "that", "when", "before", "after",
    "at",   "from", "in",    "no",  "more", "than", "so",
});

// Writes text with the look of C++ headers from short word lists. Names are drawn without regard
// to what has been declared, so the text resembles source but need not compile. Indentation
// follows the depth passed from Body to its nested blocks.
class CxxWriter {
 public:
  CxxWriter(std::vector<uint8_t>& out, Random& rng) : out_(out), rng_(rng) {}

  // One header: licence line, comment, includes, then 3 to 12 items inside a namespace. Of ten
  // values, two give a constant, two a struct and six a function.
  void File() {
    Append(out_, "// SPDX-License-Identifier: MIT\n");
    Comment(0);
    Append(out_, "#pragma once\n\n");
    for (size_t i = 0; i < kIncludes.size(); ++i) {
      if (rng_.Percent(35)) {
        AppendFormat(out_, "#include %s\n", kIncludes[i]);
      }
    }
    // Kept in a variable because the closing comment has to repeat the name used at the opening.
    const std::string space = Noun();
    AppendFormat(out_, "\nnamespace kx9::%s {\n\n", space.c_str());
    for (uint32_t items = 3 + rng_.Below(10); items > 0; --items) {
      const uint32_t kind = rng_.Below(10);
      if (kind < 2) {
        Constant();
      } else if (kind < 4) {
        Struct();
      } else {
        Function();
      }
      Append(out_, "\n");
    }
    AppendFormat(out_, "}  // namespace kx9::%s\n", space.c_str());
  }

 private:
  std::string Noun() { return Pick(rng_, kNouns); }
  // lowerCamelCase of one or two nouns.
  std::string Variable() {
    // "match" followed by "offset" gives "matchOffset". The second noun is drawn only for the
    // longer form and may equal the first.
    std::string name = Noun();
    if (rng_.Percent(40)) {
      std::string second = Noun();
      second[0] = static_cast<char>(second[0] - 'a' + 'A');
      name += second;
    }
    return name;
  }
  // A verb and a noun, CamelCase.
  std::string Name() {
    std::string noun = Noun();
    noun[0] = static_cast<char>(noun[0] - 'a' + 'A');
    return std::string(Pick(rng_, kVerbs)) + noun;
  }
  std::string Number() {
    // Values 0 to 3 give one digit, 4 and 5 a number below 1000, 6 and 7 a power of two from 1 to
    // 32768, and 8 and 9 a hexadecimal number up to 0xFFFF. All of them fit the buffer with room
    // to spare.
    const uint32_t kind = rng_.Below(10);
    char text[24];
    if (kind < 6) {
      std::snprintf(text, sizeof text, "%u", rng_.Below(kind < 4 ? 10 : 1000));
    } else if (kind < 8) {
      std::snprintf(text, sizeof text, "%u", 1u << rng_.Below(16));
    } else {
      std::snprintf(text, sizeof text, "0x%X", rng_.Below(65536));
    }
    return text;
  }
  // Every draw below is a statement of its own: the order in which a
  // compiler evaluates the operands of + or a call's arguments is not fixed.
  std::string Operand() {
    // 0 gives a number, 1 an indexed name, 2 a member access, and 3 and 4 the plain name.
    const uint32_t kind = rng_.Below(5);
    if (kind == 0) {
      return Number();
    }
    std::string text = Variable();
    if (kind == 1) {
      text += "[";
      text += Variable();
      text += "]";
    } else if (kind == 2) {
      text += ".";
      text += Noun();
    }
    return text;
  }
  // Joins one to three operands with random operators, without parentheses.
  std::string Expression() {
    std::string text = Operand();
    for (uint32_t terms = rng_.Below(3); terms > 0; --terms) {
      text += " ";
      text += Pick(rng_, kOperators);
      text += " ";
      text += Operand();
    }
    return text;
  }

  void Indent(uint32_t depth) { out_.insert(out_.end(), 2 * depth, ' '); }

  // One to three lines of 4 to 11 words each. `lines` counts down, so the value 1 marks the last
  // line, the only one that ends with a full stop.
  void Comment(uint32_t depth) {
    for (uint32_t lines = 1 + rng_.Below(3); lines > 0; --lines) {
      Indent(depth);
      Append(out_, "//");
      for (uint32_t words = 4 + rng_.Below(8); words > 0; --words) {
        Append(out_, " ");
        Append(out_, rng_.Percent(40) ? Noun() : std::string(Pick(rng_, kCommentWords)));
      }
      Append(out_, lines == 1 ? ".\n" : "\n");
    }
  }

  // The name follows the k prefix with a capital: "window" becomes kWindow. Type and value are
  // drawn independently of each other.
  void Constant() {
    std::string name = Variable();
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    const char* type = Pick(rng_, kTypes);
    const std::string value = Number();
    AppendFormat(out_, "inline constexpr %s k%s = %s;\n", type, name.c_str(), value.c_str());
  }

  void Struct() {
    Comment(0);
    std::string name = Noun();
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    AppendFormat(out_, "struct %s {\n", name.c_str());
    for (uint32_t fields = 2 + rng_.Below(6); fields > 0; --fields) {
      const char* type = Pick(rng_, kTypes);
      const std::string field = Variable();
      AppendFormat(out_, "  %s %s;", type, field.c_str());
      if (rng_.Percent(30)) {
        Append(out_, "  // ");
        Append(out_, Pick(rng_, kCommentWords));
        Append(out_, " ");
        Append(out_, Noun());
      }
      Append(out_, "\n");
    }
    Append(out_, "};\n");
  }

  void Function() {
    Comment(0);
    const char* result = Pick(rng_, kTypes);
    const std::string name = Name();
    AppendFormat(out_, "%s %s(", result, name.c_str());
    // The number of parameters, 0 to 3, is drawn once in the loop's first part and does not change
    // while the loop runs.
    for (uint32_t parameters = rng_.Below(4), i = 0; i < parameters; ++i) {
      const char* type = Pick(rng_, kTypes);
      const std::string parameter = Variable();
      AppendFormat(out_, "%s%s %s", i == 0 ? "" : ", ", type, parameter.c_str());
    }
    Append(out_, ") {\n");
    Body(1);
    Indent(1);
    // The temporary string lives until the end of the whole statement, so its c_str() is valid for
    // the call.
    AppendFormat(out_, "return %s;\n}\n", Expression().c_str());
  }

  // Writes 1 to 8 statements at depth 1 and 1 to 4 in nested blocks, calling itself for the body
  // of each for or if. Random choice alone would not bound the nesting, so the depth does.
  void Body(uint32_t depth) {
    for (uint32_t statements = 1 + rng_.Below(depth == 1 ? 8 : 4); statements > 0; --statements) {
      // Kinds 8 to 11 open a nested block. At depth 3 the draw stops at 7, so no body lies deeper
      // than 3 and the recursion ends.
      const uint32_t kind = rng_.Below(depth < 3 ? 12 : 8);
      if (kind == 0) {
        Comment(depth);
        continue;
      }
      Indent(depth);
      // A type for kinds 1 and 2, otherwise a function name. The name is drawn even for kinds that
      // print only `second`, so leaving it out there would change all the text that follows.
      const std::string first = kind < 3 ? std::string(Pick(rng_, kTypes)) : Name();
      const std::string second = Variable();
      if (kind < 3) {
        const std::string value = Expression();
        AppendFormat(out_, "const %s %s = %s;\n", first.c_str(), second.c_str(), value.c_str());
      } else if (kind < 5) {
        // The format supplies the equals sign, so "+" produces += and the empty string a plain
        // assignment.
        const char* op = rng_.Percent(50) ? "+" : "";
        const std::string value = Expression();
        AppendFormat(out_, "%s %s= %s;\n", second.c_str(), op, value.c_str());
      } else if (kind < 7) {
        const std::string value = Expression();
        AppendFormat(out_, "%s(%s, %s);\n", first.c_str(), second.c_str(), value.c_str());
      } else if (kind < 8) {
        AppendFormat(out_, "++%s;\n", second.c_str());
      } else {
        if (kind < 10) {
          const std::string counter = rng_.Percent(70) ? "i" : Variable();
          AppendFormat(out_, "for (uint32_t %s = 0; %s < %s; ++%s) {\n", counter.c_str(),
                       counter.c_str(), second.c_str(), counter.c_str());
        } else {
          const char* comparison = Pick(rng_, kComparisons);
          const std::string limit = Operand();
          AppendFormat(out_, "if (%s %s %s) {\n", second.c_str(), comparison, limit.c_str());
        }
        // The block's own lines go one level deeper, while the closing brace returns to the depth
        // of the statement that opened it.
        Body(depth + 1);
        Indent(depth);
        Append(out_, "}\n");
      }
    }
  }

  std::vector<uint8_t>& out_;
  Random& rng_;
};

}  // namespace

// Writes whole headers one after another into a single stream, so the licence line and the
// preamble recur at irregular distances.
std::vector<uint8_t> MakeCxxSource(size_t size) {
  Random rng(0xC0DE5);
  std::vector<uint8_t> out;
  out.reserve(size + 8192);
  CxxWriter writer(out, rng);
  while (out.size() < size) {
    writer.File();
  }
  FitTo(out, size);
  return out;
}

// --- Mix and the whole corpus ---------------------------------------------------

constexpr size_t kMixSlice = 16 * 1024;

// Takes slices of up to 16 KiB from the parts in turn, so that the kind of data changes abruptly
// along the output. It reads each part further on every round and wraps to its start when it is
// used up. Without parts the result is empty.
std::vector<uint8_t> MakeMix(const std::vector<CorpusFile>& parts, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size);
  for (size_t slice = 0; out.size() < size && !parts.empty(); ++slice) {
    const std::vector<uint8_t>& part = parts[slice % parts.size()].data;
    // Must come before the remainder below, which would otherwise divide by zero.
    if (part.empty()) {
      continue;
    }
    // With 8 parts, slice 10 takes part 2 from offset 16384. In a part of 100000 bytes, round 6
    // starts at 98304 and yields only the 1696 bytes left, and round 7 wraps to 114688 - 100000 =
    // 14688.
    const size_t from = (slice / parts.size()) * kMixSlice % part.size();
    const size_t take = std::min({kMixSlice, part.size() - from, size - out.size()});
    out.insert(out.end(), part.begin() + static_cast<std::ptrdiff_t>(from),
               part.begin() + static_cast<std::ptrdiff_t>(from + take));
  }
  return out;
}

// The order of the first eight files is also the order in which the mix takes its slices, so
// moving or adding one changes the mix as well.
std::vector<CorpusFile> BuildCorpus(size_t fileSize) {
  std::vector<CorpusFile> files;
  files.push_back({"text", MakeText(fileSize)});
  files.push_back({"cxx-source", MakeCxxSource(fileSize)});
  files.push_back({"json", MakeJsonLines(fileSize)});
  files.push_back({"access-log", MakeAccessLog(fileSize)});
  files.push_back({"records", MakeRecords(fileSize)});
  files.push_back({"x86-code", MakeMachineCode(fileSize)});
  files.push_back({"runs", MakeRuns(fileSize)});
  files.push_back({"random", MakeRandom(fileSize)});
  // Built while `files` holds only the other kinds, so the mix never contains itself.
  std::vector<uint8_t> mix = MakeMix(files, fileSize);
  files.push_back({"mix", std::move(mix)});
  return files;
}

// --- Hard cases -------------------------------------------------------------

std::vector<uint8_t> MakeFourLetters(size_t size) {
  static constexpr char kLetters[] = {'A', 'C', 'G', 'T'};
  Random rng(0xAC67);
  std::vector<uint8_t> out(size);
  // Each 64-bit draw supplies 32 letters of two bits, lowest bits first: a word ending in the bits
  // 0110 gives G and then C. The inner bound handles a size that is not a multiple of 32.
  for (size_t i = 0; i < size; i += 32) {
    const uint64_t word = rng.Next();
    for (size_t k = 0; k < 32 && i + k < size; ++k) {
      out[i + k] = static_cast<uint8_t>(kLetters[(word >> (2 * k)) & 3]);
    }
  }
  return out;
}

std::vector<uint8_t> MakeThreeLetterRuns(size_t size) {
  Random rng(0x3AB5);
  std::vector<uint8_t> out;
  out.reserve(size + 4096);
  uint32_t letter = 0;
  while (out.size() < size) {
    // Adding 1 or 2 modulo 3 reaches just the two other letters: from 2 the next is 0 or 1.
    // Neighbouring runs therefore never merge, and the lengths drawn below are the true run
    // lengths.
    letter = (letter + 1 + rng.Below(2)) % 3;  // never the previous letter
    // Of 100 values, 75 give runs of 1 to 6 letters, 21 give 7 to 64 and 4 give 65 to 4064.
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
  Random rng(0x9E71);
  std::vector<uint8_t> out;
  out.reserve(size + 4096);
  while (out.size() < size) {
    // A fresh random pattern of 1 to 16 bytes is repeated for 300 to 3999 bytes. The length need
    // not be a multiple of the period, so the last repetition may be cut before the next pattern
    // begins.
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
                 const ZipfTable& zipf, Random& rng) {
  while (out.size() < end) {
    const std::string& word = words[zipf.Draw(rng)];
    // The space is counted with the word, so `take - 1` letters are copied and one byte is left
    // for it. With three bytes left, a five-letter word contributes two letters and a space, which
    // lands exactly on `end`.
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
  Random rng(0x1281);
  const std::vector<std::string> words = MakeVocabulary(rng);
  const ZipfTable zipf(kVocabularySize);
  std::vector<uint8_t> out;
  out.reserve(size + 512);
  while (out.size() < size) {
    const size_t start = out.size();
    // From 3 to 10, so the string of length + 2 letters fits the 12 bytes of `text`.
    const uint32_t length = 3 + rng.Below(8);
    const uint32_t far = 129 + rng.Below(32);
    // The second source must lie before T and must not overlap the first.
    uint32_t second = 0;
    do {
      // From length + 2, which makes the second slot end exactly where the new string begins, up
      // to 160. The loop rejects values that overlap the first slot: with length 5 and far 140
      // these are 137 to 146. Small distances stay acceptable, so the loop ends.
      second = length + 2 + rng.Below(160 - (length + 2) + 1);
    } while (second + length > far + 1 && second < far + length + 2);
    // At least 160 bytes of words, the greatest distance used, so neither slot reaches back into
    // an earlier unit.
    AppendWords(out, start + 160 + rng.Below(48), words, zipf, rng);
    const size_t at = out.size();
    uint8_t text[12];
    for (uint32_t i = 0; i < length + 2; ++i) {
      text[i] = static_cast<uint8_t>('a' + rng.Below(26));
    }
    // Both copies go in before the string is appended, because appending may move the storage and
    // make these iterators invalid; `at` is an index and stays good.
    std::copy_n(text, length, out.begin() + static_cast<std::ptrdiff_t>(at - far));
    // The string's second byte will be at `at + 1`, so the distance is counted from there.
    std::copy_n(text + 1, length + 1, out.begin() + static_cast<std::ptrdiff_t>(at + 1 - second));
    out.insert(out.end(), text, text + length + 2);
  }
  FitTo(out, size);
  return out;
}

std::vector<uint8_t> MakeLongRuns(size_t size) {
  Random rng(0x10C6);
  std::vector<uint8_t> out;
  out.reserve(size + 8192);
  uint8_t value = 0;
  while (out.size() < size) {
    // The step is 1 to 255, which is never 0 modulo 256, so adjacent runs differ: 250 with a draw
    // of 10 gives 261, stored as 5.
    value = static_cast<uint8_t>(value + 1 + rng.Below(255));  // never the previous value
    // Runs of 100 to 999 bytes, or of 1000 to 7999 in the rarer case; even the longest fits the
    // 8192 spare bytes reserved above.
    const uint32_t length = rng.Percent(70) ? 100 + rng.Below(900) : 1000 + rng.Below(7000);
    out.insert(out.end(), length, value);
  }
  FitTo(out, size);
  return out;
}

// Each generator seeds its own random numbers, so files can be added, removed or reordered here
// without changing the bytes of the others.
std::vector<CorpusFile> BuildHardCases(size_t fileSize) {
  std::vector<CorpusFile> files;
  files.push_back({"acgt", MakeFourLetters(fileSize)});
  files.push_back({"runs-of-3", MakeThreeLetterRuns(fileSize)});
  files.push_back({"short-periods", MakeShortPeriods(fileSize)});
  files.push_back({"near-repeats", MakeNearRepeats(fileSize)});
  files.push_back({"long-runs", MakeLongRuns(fileSize)});
  return files;
}

}  // namespace kx9::corpus

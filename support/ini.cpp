// The INI library: one document in memory, read whole at open (a reader's long file in pieces,
// let go between them), written back with one write at close, and only when something was stored.
#include "support/ini.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/system.h"
#include "support/text.h"

namespace {

enum class EntryKind : std::uint8_t { kGroup, kComment, kKey };

// Each group is known by a number: 0 for the keys that precede every header, then 1, 2, ... for
// the headers as they come; a number stays with its header while entries move.
constexpr std::uint32_t kFrontPart = 0;

// The texts are views of the file's bytes as read, or of a text the document stored later; both
// live as long as the document, so an entry is never copied text by text.
struct IniEntry {
  EntryKind kind = EntryKind::kKey;
  std::uint32_t group = kFrontPart;  // a header's own number; the number of the group a key or comment is in
  std::string_view text;             // group name, comment text or key name (in the file's encoding)
  std::string_view value;            // keys only
};

constexpr std::size_t kNoGroup = static_cast<std::size_t>(-1);
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// ASCII letters only: Cyrillic and every other byte must match exactly.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// Where the first group header of each name lies, and the first key of each name in each group,
// so that a look-up does not walk the entries. Built while the file is parsed; kept up to date
// by the writes. Open addressing in a table of a power of two slots, at most half of them used;
// a slot holds the entry's number beside the hash of its name, so a probe seldom has to look at
// an entry that is not the one.
class NameIndex {
 public:
  // The names of group headers share one space; the keys of group n are space n.
  static constexpr std::uint32_t kHeaders = 0xFFFFFFFFu;

  // Room for one name more; at least one slot always stays free, so every probe ends.
  void MakeRoomForOne() {
    if (2 * (used_ + 1) + 2 > slots_.size()) Rehash(slots_.empty() ? 16 : 2 * slots_.size());
  }
  void Clear() {
    slots_.clear();
    used_ = 0;
  }
  std::size_t Find(std::uint32_t space, std::string_view name, const std::vector<IniEntry>& entries) const {
    if (slots_.empty()) return kNotFound;
    const std::uint32_t h = Hash(space, name);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.entry == 0) return kNotFound;
      if (s.hash == h && Holds(entries[s.entry - 1], space, name)) return s.entry - 1;
    }
  }
  // Adds entry e under its name unless an earlier entry of that name is there already. Needs
  // the room (MakeRoomForOne) beforehand.
  void AddIfFirst(std::uint32_t space, std::size_t e, const std::vector<IniEntry>& entries) {
    AddIfFirst(space, Hash(space, entries[e].text), e, entries);
  }
  // The same with the name's hash (Hash) at hand.
  void AddIfFirst(std::uint32_t space, std::uint32_t h, std::size_t e, const std::vector<IniEntry>& entries) {
    const std::string_view name = entries[e].text;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.entry == 0) {
        s.hash = h;
        s.entry = static_cast<std::uint32_t>(e + 1);
        ++used_;
        return;
      }
      if (s.hash == h && Holds(entries[s.entry - 1], space, name)) return;
    }
  }
  // An entry was inserted at position at: every entry from there on moved up by one.
  void ShiftFrom(std::size_t at) {
    for (Slot& s : slots_)
      if (s.entry != 0 && s.entry - 1 >= at) ++s.entry;
  }
  // Asks the processor to fetch the slot where a name of that hash is looked for first.
  void Prefetch(std::uint32_t h) const {
    if (!slots_.empty()) __builtin_prefetch(slots_.data() + (h & (slots_.size() - 1)));
  }
  // FNV-1a over the name with ASCII letters in upper case, the space mixed in, then spread.
  static std::uint32_t Hash(std::uint32_t space, std::string_view name) {
    std::uint32_t h = 2166136261u ^ (space * 0x9E3779B1u);
    for (char c : name) h = (h ^ static_cast<unsigned char>(AsciiUpper(c))) * 16777619u;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
  }

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t entry = 0;  // the entry's number + 1; 0 = free
  };

  static bool Holds(const IniEntry& e, std::uint32_t space, std::string_view name) {
    if (space == kHeaders) return e.kind == EntryKind::kGroup && SameName(e.text, name);
    return e.kind == EntryKind::kKey && e.group == space && SameName(e.text, name);
  }
  void Rehash(std::size_t size) {
    std::vector<Slot> next(size);
    const std::size_t mask = size - 1;
    for (const Slot& s : slots_) {
      if (s.entry == 0) continue;
      std::size_t i = s.hash & mask;
      while (next[i].entry != 0) i = (i + 1) & mask;
      next[i] = s;
    }
    slots_.swap(next);
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// Most keys of a host's long lists follow a few patterns with a number in them (item0,
// item0_SaveTo, item1, ...). Such keys are kept by their number, in one array per pattern and
// group, so that the index of a long list is built, and its items looked up one after another,
// in file order rather than at random places of a table far larger than the processor's caches.
// A pattern with few members, or with numbers too sparse for an array, leaves its keys to the
// name index.
class NumberedKeys {
 public:
  // A name cut at its first run of digits: head, number, tail. Only a number written as the
  // decimal text of its value (no leading zero, at most nine digits) makes a numbered name, so
  // that a name has one number and a number one name.
  struct Split {
    std::string_view head, tail;
    std::uint32_t number = 0;
  };
  static bool SplitName(std::string_view name, Split& out) {
    std::size_t d = 0;
    while (d < name.size() && !IsDigit(name[d])) ++d;
    if (d == name.size()) return false;
    std::size_t e = d;
    std::uint32_t n = 0;
    while (e < name.size() && IsDigit(name[e])) {
      if (e - d == 9) return false;
      n = n * 10 + static_cast<std::uint32_t>(name[e] - '0');
      ++e;
    }
    if (e - d > 1 && name[d] == '0') return false;
    out.head = name.substr(0, d);
    out.tail = name.substr(e);
    out.number = n;
    return true;
  }

  // Room for this many keys, before they come.
  void Expect(std::size_t keys) { members_.reserve(keys); }
  // While the file is parsed: a numbered key, in file order.
  void Collect(std::uint32_t group, const Split& s, std::size_t entry) {
    // The items of a list cycle through a few patterns: those met last are tried first, byte
    // for byte, before the table.
    std::size_t p = kNotFound;
    for (std::uint32_t r : recent_) {
      const Pattern& q = patterns_[r];
      if (q.group == group && q.head == s.head && q.tail == s.tail) {
        p = r;
        break;
      }
    }
    if (p == kNotFound) {
      p = FindPattern(group, s.head, s.tail);
      if (p == kNotFound) p = AddPattern(group, s.head, s.tail);
      if (recent_.size() < kRecent) recent_.push_back(static_cast<std::uint32_t>(p));
      else recent_[nextRecent_++ % kRecent] = static_cast<std::uint32_t>(p);
    }
    Pattern& pattern = patterns_[p];
    ++pattern.count;
    pattern.most = std::max(pattern.most, s.number);
    members_.push_back({static_cast<std::uint32_t>(p), s.number, static_cast<std::uint32_t>(entry)});
  }
  // After the parse: the patterns with enough members, dense enough, get their arrays, filled in
  // file order (the first key of a name is the one kept); the keys of every other pattern go
  // to toNameIndex(group, entry), in file order too.
  template <class ToNameIndex>
  void Finish(ToNameIndex toNameIndex) {
    for (Pattern& p : patterns_)
      if (p.count >= kFewest && p.most < 2 * p.count + 64) p.slots.assign(p.most + std::size_t{1}, 0);
    for (const Member& m : members_) {
      Pattern& p = patterns_[m.pattern];
      if (p.slots.empty()) {
        toNameIndex(p.group, m.entry);
      } else if (p.slots[m.number] == 0) {
        p.slots[m.number] = m.entry + 1;
      }
    }
    members_ = std::vector<Member>();
    recent_.clear();
  }
  // The entry of that key when it is in an array; kNotFound otherwise (the name index may
  // still hold it).
  std::size_t Find(std::uint32_t group, const Split& s) const {
    std::size_t p = FindPattern(group, s.head, s.tail);
    if (p == kNotFound) return kNotFound;
    const std::vector<std::uint32_t>& slots = patterns_[p].slots;
    if (s.number >= slots.size() || slots[s.number] == 0) return kNotFound;
    return slots[s.number] - 1;
  }
  // A key added after the open, which no key of its name precedes: into its pattern's array
  // when the array has a place for its number. False when the name index must take it.
  bool Place(std::uint32_t group, const Split& s, std::size_t entry) {
    std::size_t p = FindPattern(group, s.head, s.tail);
    if (p == kNotFound) return false;
    std::vector<std::uint32_t>& slots = patterns_[p].slots;
    if (s.number >= slots.size()) return false;
    slots[s.number] = static_cast<std::uint32_t>(entry + 1);
    return true;
  }
  // An entry was inserted at position at: every entry from there on moved up by one.
  void ShiftFrom(std::size_t at) {
    for (Pattern& p : patterns_)
      for (std::uint32_t& e : p.slots)
        if (e != 0 && e - 1 >= at) ++e;
  }

 private:
  static constexpr std::uint32_t kFewest = 16;  // fewer members than this: not worth an array
  static constexpr std::size_t kRecent = 8;
  struct Pattern {
    std::uint32_t group;
    std::string_view head, tail;
    std::uint32_t count, most;
    std::vector<std::uint32_t> slots;  // the entry's number + 1 by the key's number; 0 = none
  };
  struct Member {
    std::uint32_t pattern, number, entry;
  };

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static std::uint32_t Hash(std::uint32_t group, std::string_view head, std::string_view tail) {
    std::uint32_t h = 2166136261u ^ (group * 0x9E3779B1u);
    for (char c : head) h = (h ^ static_cast<unsigned char>(AsciiUpper(c))) * 16777619u;
    h = (h ^ 0x100u) * 16777619u;  // where the number stood
    for (char c : tail) h = (h ^ static_cast<unsigned char>(AsciiUpper(c))) * 16777619u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
  }
  std::size_t FindPattern(std::uint32_t group, std::string_view head, std::string_view tail) const {
    if (table_.empty()) return kNotFound;
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = Hash(group, head, tail) & mask;; i = (i + 1) & mask) {
      if (table_[i] == 0) return kNotFound;
      const Pattern& p = patterns_[table_[i] - 1];
      if (p.group == group && SameName(p.head, head) && SameName(p.tail, tail)) return table_[i] - 1;
    }
  }
  std::size_t AddPattern(std::uint32_t group, std::string_view head, std::string_view tail) {
    if (2 * (patterns_.size() + 1) + 2 > table_.size()) {
      std::vector<std::uint32_t> next(table_.empty() ? 64 : 2 * table_.size(), 0);
      const std::size_t mask = next.size() - 1;
      for (std::size_t p = 0; p < patterns_.size(); ++p) {
        std::size_t i = Hash(patterns_[p].group, patterns_[p].head, patterns_[p].tail) & mask;
        while (next[i] != 0) i = (i + 1) & mask;
        next[i] = static_cast<std::uint32_t>(p + 1);
      }
      table_.swap(next);
    }
    patterns_.push_back({group, head, tail, 0, 0, {}});
    const std::size_t mask = table_.size() - 1;
    std::size_t i = Hash(group, head, tail) & mask;
    while (table_[i] != 0) i = (i + 1) & mask;
    table_[i] = static_cast<std::uint32_t>(patterns_.size());
    return patterns_.size() - 1;
  }

  std::vector<Pattern> patterns_;
  std::vector<std::uint32_t> table_;  // the pattern's number + 1 by its hash; 0 = free
  std::vector<Member> members_;       // between the parse and Finish only
  std::vector<std::uint32_t> recent_;  // patterns met last, while the parse runs
  std::size_t nextRecent_ = 0;
};

struct FreeWithPlatform {
  void operator()(char* p) const { plat::FreeBlock(p); }
};

struct IniDocument {
  bool present = false;        // a document exists (a file, or a remembered path)
  plat::FileHandle file = 0;
  bool readOnly = false;       // opened for reading only: changes cannot reach the file
  bool writeBack = true;       // false when the file's text was not fully taken in
  bool remembered = false;     // no file could be opened: create the file at close
  std::string path;
  bool changed = false;
  bool utf8 = false;
  std::vector<IniEntry> entries;
  std::size_t current = kNoGroup;  // index of the current group header, kNoGroup = none
  std::uint32_t currentGroup = kFrontPart;
  std::uint32_t nextGroup = kFrontPart + 1;
  bool hasPending = false;
  std::string pending;
  // The file's bytes as read: the entries' texts point into them, and they are put back when a
  // write-back comes up short.
  std::unique_ptr<char, FreeWithPlatform> original;
  std::size_t originalSize = 0;
  std::deque<std::string> stored;  // texts written since the open (a deque never moves them)
  NameIndex index;
  NumberedKeys numbered;
};

IniDocument doc;

// The caller's yield while a long text is parsed (IniSetYield), and when it last ran.
void (*g_yield)() = nullptr;
std::uint64_t g_yieldEveryMs = 0;
std::uint64_t g_lastYieldMs = 0;
bool g_inYield = false;

bool YieldDue() { return g_yield && !g_inYield && plat::MonotonicMs() - g_lastYieldMs >= g_yieldEveryMs; }

// Runs the caller's yield when it is due, but only while no file is held open: what the yield
// lets run (a window's messages) may well want to write the file that is being read. It may also
// call into the plugin again and use this library on a file of its own: the document being read
// is set aside meanwhile, so that such a call starts from no document and can neither free nor
// replace this one. Whatever it left open is closed (and written back) before this one returns.
void YieldIfDue() {
  if (doc.file || !YieldDue()) return;
  IniDocument reading = std::move(doc);
  doc = IniDocument();
  g_inYield = true;
  g_yield();
  g_inYield = false;
  IniClose();
  doc = std::move(reading);
  g_lastYieldMs = plat::MonotonicMs();
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The first c in [p, end), or end. A word at a time: a system's own memchr may go byte by byte
// (Wine's does), and a long list's text is scanned line by line for its breaks and equals signs.
const char* FindByte(const char* p, const char* end, char c) {
  using Word = std::uintptr_t;
  constexpr Word kOnes = ~Word{0} / 0xFF;  // 0x0101...
  constexpr Word kHighs = kOnes * 0x80;    // 0x8080...
  const Word pattern = kOnes * static_cast<unsigned char>(c);
  while (static_cast<std::size_t>(end - p) >= sizeof(Word)) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    w ^= pattern;  // a byte equal to c is now zero
    // The lowest zero byte sets its high bit here, and no byte below it does (x86 is little-endian).
    const Word zero = (w - kOnes) & ~w & kHighs;
    if (zero) return p + __builtin_ctzll(static_cast<unsigned long long>(zero)) / 8;
    p += sizeof(Word);
  }
  while (p < end && *p != c) ++p;
  return p;
}

// Each byte taken as the character of the same code.
std::string ByteTextToUtf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Back to one byte per character; a character above 255 or a malformed sequence gives "".
std::string Utf8ToByteText(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    if ((c != 0xC2 && c != 0xC3) || i + 1 >= s.size()) return std::string();
    unsigned char d = static_cast<unsigned char>(s[i + 1]);
    if ((d & 0xC0) != 0x80) return std::string();
    out += static_cast<char>(((c & 0x03) << 6) | (d & 0x3F));
    ++i;
  }
  return out;
}

std::string ToStored(const std::string& s) { return doc.utf8 ? ByteTextToUtf8(s) : s; }

// A text kept for as long as the document, for an entry to point at.
std::string_view Store(std::string text) {
  doc.stored.push_back(std::move(text));
  return doc.stored.back();
}

// One line of the text (without its line end) as an entry; false for a line of blanks only.
bool ParseLine(const char* p, const char* end, IniEntry& e) {
  while (p < end && IsBlank(*p)) ++p;
  if (p == end) return false;
  if (*p == ';') {
    ++p;
    if (p < end && *p == ' ') ++p;
    e.kind = EntryKind::kComment;
    e.text = std::string_view(p, static_cast<std::size_t>(end - p));
  } else if (*p == '[') {
    ++p;
    const char* close = p;
    while (close < end && *close != ']') ++close;
    e.kind = EntryKind::kGroup;
    e.text = std::string_view(p, static_cast<std::size_t>(close - p));
  } else {
    const char* eq = FindByte(p, end, '=');
    const char* keyEnd = eq;
    while (keyEnd > p && IsBlank(keyEnd[-1])) --keyEnd;
    e.kind = EntryKind::kKey;
    e.text = std::string_view(p, static_cast<std::size_t>(keyEnd - p));
    if (eq < end) {
      const char* v = eq + 1;
      while (v < end && IsBlank(*v)) ++v;
      e.value = std::string_view(v, static_cast<std::size_t>(end - v));
    }
  }
  return true;
}

// How often a byte occurs in the text.
std::size_t CountOf(const char* p, const char* end, char c) {
  std::size_t n = 0;
  for (p = FindByte(p, end, c); p < end; p = FindByte(p + 1, end, c)) ++n;
  return n;
}

// Every header and key into the indexes, in file order, so that the first of each name is the
// one kept. The name index's slot of each name is fetched from memory a few names ahead of its
// insertion: a large file's table is far bigger than the processor's caches.
void BuildIndex() {
  doc.numbered.Expect(doc.entries.size());
  constexpr std::size_t kAhead = 16;
  struct Pending {
    std::uint32_t space, hash;
    std::size_t entry;
  } ahead[kAhead];
  std::size_t queued = 0;
  auto insert = [](const Pending& p) {
    doc.index.MakeRoomForOne();
    doc.index.AddIfFirst(p.space, p.hash, p.entry, doc.entries);
  };
  NumberedKeys::Split split;
  for (std::size_t i = 0; i < doc.entries.size(); ++i) {
    if ((i & 4095) == 4095) YieldIfDue();
    const IniEntry& e = doc.entries[i];
    if (e.kind == EntryKind::kComment) continue;
    if (e.kind == EntryKind::kKey && NumberedKeys::SplitName(e.text, split)) {
      doc.numbered.Collect(e.group, split, i);
      continue;
    }
    const std::uint32_t space = e.kind == EntryKind::kGroup ? NameIndex::kHeaders : e.group;
    const std::uint32_t hash = NameIndex::Hash(space, e.text);
    doc.index.Prefetch(hash);
    Pending& slot = ahead[queued % kAhead];
    if (queued >= kAhead) insert(slot);
    slot = {space, hash, i};
    ++queued;
  }
  for (std::size_t k = queued > kAhead ? queued - kAhead : 0; k < queued; ++k) insert(ahead[k % kAhead]);
  doc.numbered.Finish([](std::uint32_t group, std::size_t entry) {
    doc.index.MakeRoomForOne();
    doc.index.AddIfFirst(group, entry, doc.entries);
  });
}

// Any run of CR and LF ends a line; blank lines leave no entry.
void Parse(const char* text, std::size_t n) {
  if (n == 0) return;  // an empty file has no bytes to point at
  const char* p = text;
  const char* end = text + n;
  // Room for every line up front, so that the entries grow only once.
  std::size_t lines = CountOf(p, end, '\n') + 1;
  if (lines == 1) lines += CountOf(p, end, '\r');
  doc.entries.reserve(lines);
  std::uint32_t group = kFrontPart;
  // The next LF at or after p (end when there is none), found once for all the lines before it.
  const char* nextLf = FindByte(p, end, '\n');
  std::size_t lineCount = 0;
  while (p < end) {
    if (nextLf < p) nextLf = FindByte(p, end, '\n');
    const char* lineEnd = FindByte(p, nextLf, '\r');
    if ((++lineCount & 1023) == 0) YieldIfDue();
    IniEntry e;
    if (ParseLine(p, lineEnd, e)) {
      if (doc.entries.size() >= std::numeric_limits<std::uint32_t>::max() - 1) throw std::bad_alloc();
      if (e.kind == EntryKind::kGroup) group = doc.nextGroup++;
      e.group = group;
      doc.entries.push_back(e);
    }
    p = lineEnd;
    while (p < end && IsLineEnd(*p)) ++p;
  }
  BuildIndex();
}

std::string BuildText() {
  std::size_t size = doc.utf8 ? 5 : 2;
  for (const IniEntry& e : doc.entries) size += e.text.size() + e.value.size() + 5;
  std::string out;
  out.reserve(size);
  if (doc.utf8) out = "\xEF\xBB\xBF\r\n";
  for (const IniEntry& e : doc.entries) {
    switch (e.kind) {
      case EntryKind::kGroup: out += '['; out += e.text; out += ']'; break;
      case EntryKind::kComment: out += "; "; out += e.text; break;
      case EntryKind::kKey: out += e.text; out += " = "; out += e.value; break;
    }
    out += "\r\n";
  }
  // A document without the mark whose first key begins with the mark's three bytes: written
  // as it is, the next open would take those bytes for the mark, read the file as UTF-8 and
  // lose that key. An empty first line keeps it a key of a document without the mark.
  if (!doc.utf8 && out.compare(0, 3, "\xEF\xBB\xBF") == 0) out.insert(0, "\r\n");
  return out;
}

// Index of the first group header at or after from, or the end of the entries.
std::size_t NextGroupHeader(std::size_t from) {
  std::size_t i = from;
  while (i < doc.entries.size() && doc.entries[i].kind != EntryKind::kGroup) ++i;
  return i;
}

std::size_t GroupStart() { return doc.current == kNoGroup ? 0 : doc.current + 1; }

// The first key of that name in the current group; kNotFound when there is none.
std::size_t FindKey(std::string_view storedKey) {
  NumberedKeys::Split split;
  if (NumberedKeys::SplitName(storedKey, split)) {
    std::size_t i = doc.numbered.Find(doc.currentGroup, split);
    if (i != kNotFound) return i;
  }
  return doc.index.Find(doc.currentGroup, storedKey, doc.entries);
}

bool WriteAll(plat::FileHandle f, const char* bytes, std::size_t size) {
  if (!plat::FileSeek(f, 0)) return false;
  if (size == 0) return true;
  if (size > static_cast<std::size_t>(std::numeric_limits<long>::max())) return false;
  long n = static_cast<long>(size);
  return plat::FileWrite(f, bytes, n) == n;
}

// One write from the start, then the cut at its end. A write that comes up short leaves the
// file as it was before: the old bytes are put back over whatever part of the new text got in,
// and the file is cut to its old length only once those old bytes are all back.
void WriteBack(plat::FileHandle f) {
  std::string text;
  try {
    text = BuildText();
  } catch (const std::bad_alloc&) {
    return;  // the file stays untouched
  }
  if (WriteAll(f, text.data(), text.size())) {
    plat::FileTruncateHere(f);
    return;
  }
  if (WriteAll(f, doc.original.get(), doc.originalSize)) plat::FileTruncateHere(f);
}

void Forget() {
  doc = IniDocument();
}

// A reader's file is read in pieces of this size, so that the yield can run between them.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;
// Readings that the file's changes may start over before the rest is read with the file held.
constexpr int kReadRestarts = 3;

// Reads count bytes of the open file into to; false when fewer came.
bool ReadExactly(plat::FileHandle f, char* to, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    const std::size_t want = std::min<std::size_t>(count - got, std::numeric_limits<long>::max());
    const long r = plat::FileRead(f, to + got, static_cast<long>(want));
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

void CloseDocumentFile() {
  plat::FileClose(doc.file);
  doc.file = 0;
}

// The text of the file open in doc.file, into a block of its own. A writer's file is read whole
// and stays open. A reader's (letGo) is taken in while others may want to write it: whenever the
// yield is due between two pieces, the file is let go, the yield runs, and the file is opened
// again where the reading stopped. A file that another length or write time shows to have
// changed meanwhile is read again from its start, so the text is always one version of the file;
// after a few such starts the rest is read without letting go. A reader's file is closed at the
// end. False when the text could not be taken in completely; *gone then tells that the file
// could not even be opened again.
bool ReadText(const std::string& path, bool letGo, bool* gone) {
  *gone = false;
  for (int restarts = 0;; ++restarts) {
    const std::int64_t length = plat::FileLength(doc.file);
    const std::int64_t stamp = letGo ? plat::FileWriteStamp(doc.file) : 0;
    if (length < 0 || length >= std::numeric_limits<long>::max()) break;
    const std::size_t size = static_cast<std::size_t>(length);
    std::unique_ptr<char, FreeWithPlatform> block;
    if (size > 0) {
      block.reset(static_cast<char*>(plat::AllocZero(size)));
      if (!block) break;
    }
    std::size_t got = 0;
    bool changed = false;
    while (got < size) {
      const bool whole = !letGo || restarts >= kReadRestarts || !g_yield;
      const std::size_t piece = whole ? size - got : std::min(kReadPiece, size - got);
      if (!ReadExactly(doc.file, block.get() + got, piece)) {
        if (letGo) CloseDocumentFile();
        return false;
      }
      got += piece;
      if (got == size || whole || !YieldDue()) continue;
      CloseDocumentFile();
      YieldIfDue();
      doc.file = plat::FileOpenRead(path);
      if (!doc.file) {
        *gone = true;
        return false;
      }
      if (plat::FileLength(doc.file) != length || plat::FileWriteStamp(doc.file) != stamp ||
          !plat::FileSeek(doc.file, static_cast<std::int64_t>(got))) {
        changed = true;
        break;
      }
    }
    if (!changed) {
      if (letGo) CloseDocumentFile();
      if (size > 0) {
        doc.original = std::move(block);
        doc.originalSize = size;
      }
      return true;
    }
    if (!plat::FileSeek(doc.file, 0)) break;
  }
  if (letGo) CloseDocumentFile();
  return false;
}

// Room for one more entry and its name in the index, asked for before anything changes, so that
// a lack of memory leaves the document as it was.
void ReserveOneMore() {
  if (doc.entries.size() == doc.entries.capacity()) doc.entries.reserve(std::max<std::size_t>(16, 2 * doc.entries.size()));
  doc.index.MakeRoomForOne();
}

}  // namespace

namespace {

bool OpenDocument(const std::string& path, bool release) {
  IniClose();
  doc.present = true;
  doc.writeBack = !release;  // a reader's document never reaches the disk, nor makes a file
  doc.file = plat::FileOpenExisting(path);
  if (!doc.file) {
    doc.file = plat::FileOpenRead(path);
    doc.readOnly = doc.file != 0;
  }
  if (!doc.file) {
    doc.remembered = true;
    doc.path = path;
    return false;
  }
  // A reader holds the file only while it reads, and lets it go between pieces as well.
  bool gone = false;
  if (!ReadText(path, release, &gone)) {
    if (gone) {
      doc.remembered = true;
      doc.path = path;
      return false;
    }
    // The file could not be taken in: it has no entries, and nothing may be written over it,
    // since that would replace the user's settings with an all but empty file (a writer's file
    // stays open until the close).
    doc.writeBack = false;
    return true;
  }
  try {
    const char* bytes = doc.original.get();
    std::size_t size = doc.originalSize, skip = 0;
    if (size >= 3 && std::string_view(bytes, 3) == "\xEF\xBB\xBF") {
      doc.utf8 = true;
      skip = 3;
    }
    Parse(bytes + skip, size - skip);
  } catch (const std::bad_alloc&) {
    doc.entries = std::vector<IniEntry>();
    doc.index.Clear();
    doc.numbered = NumberedKeys();
    doc.nextGroup = kFrontPart + 1;
    doc.utf8 = false;
    doc.writeBack = false;
  }
  return true;
}

}  // namespace

bool IniOpen(const std::string& path) { return OpenDocument(path, false); }

bool IniOpenToRead(const std::string& path) { return OpenDocument(path, true); }

void IniSetYield(void (*yield)(), std::uint32_t everyMs) {
  g_yield = yield;
  g_yieldEveryMs = everyMs;
  g_lastYieldMs = plat::MonotonicMs();
}

void IniYield() { YieldIfDue(); }

bool IniCreate(const std::string& path) {
  IniClose();
  plat::FileHandle f = plat::FileCreate(path);
  if (!f) return false;
  doc.present = true;
  doc.file = f;
  return true;
}

bool IniSelectGroup(const std::string& group) {
  if (!doc.present) {
    doc.hasPending = false;
    doc.pending.clear();
    return false;
  }
  if (group.empty()) {
    doc.current = kNoGroup;
    doc.currentGroup = kFrontPart;
    doc.hasPending = false;
    doc.pending.clear();
    return true;
  }
  std::string name = ToStored(group);
  std::size_t i = doc.index.Find(NameIndex::kHeaders, name, doc.entries);
  if (i != kNotFound) {
    doc.current = i;
    doc.currentGroup = doc.entries[i].group;
    doc.hasPending = false;
    doc.pending.clear();
    return true;
  }
  doc.hasPending = true;
  doc.pending = name;
  return false;
}

std::string IniReadText(const std::string& key, const std::string& def) {
  std::string value;
  IniReadTextInto(key, def, value);
  return value;
}

void IniReadTextInto(const std::string& key, const std::string& def, std::string& out) {
  if (!doc.present || doc.hasPending) {
    out = def;
    return;
  }
  std::size_t i = doc.utf8 ? FindKey(ToStored(key)) : FindKey(key);
  if (i == kNotFound) {
    out = def;
    return;
  }
  std::string_view value = doc.entries[i].value;
  std::size_t b = 0, e = value.size();
  while (b < e && IsBlank(value[b])) ++b;
  while (e > b && IsBlank(value[e - 1])) --e;
  value = value.substr(b, e - b);
  if (doc.utf8) {
    out = Utf8ToByteText(std::string(value));
  } else {
    out.assign(value.data(), value.size());
  }
}

std::int32_t IniReadInteger(const std::string& key, std::int32_t def) {
  if (!doc.present || doc.hasPending) return def;
  std::size_t i = doc.utf8 ? FindKey(ToStored(key)) : FindKey(key);
  if (i == kNotFound) return def;
  // Blanks, an optional sign, digits; a value that starts otherwise reads as 0. A number beyond
  // the 32-bit range is held at its limit.
  std::int64_t n = text::LeadingNumber(doc.entries[i].value);
  if (n > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (n < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(n);
}

void IniWriteText(const std::string& key, const std::string& value) {
  if (!doc.present) return;
  try {
    if (doc.hasPending) {
      ReserveOneMore();
      IniEntry header;
      header.kind = EntryKind::kGroup;
      header.group = doc.nextGroup;
      header.text = Store(doc.pending);
      doc.entries.push_back(header);
      ++doc.nextGroup;
      doc.index.AddIfFirst(NameIndex::kHeaders, doc.entries.size() - 1, doc.entries);
      doc.current = doc.entries.size() - 1;
      doc.currentGroup = header.group;
      doc.hasPending = false;
      doc.pending.clear();
    }
    std::string storedKey = ToStored(key);
    std::size_t i = FindKey(storedKey);
    if (i != kNotFound) {
      std::string_view newKey = Store(storedKey);
      std::string_view newValue = Store(ToStored(value));
      doc.entries[i].text = newKey;
      doc.entries[i].value = newValue;
    } else {
      IniEntry e;
      e.kind = EntryKind::kKey;
      e.group = doc.currentGroup;
      e.text = Store(storedKey);
      e.value = Store(ToStored(value));
      ReserveOneMore();
      std::size_t at = NextGroupHeader(GroupStart());
      doc.entries.insert(doc.entries.begin() + static_cast<std::ptrdiff_t>(at), e);
      doc.index.ShiftFrom(at);
      doc.numbered.ShiftFrom(at);
      NumberedKeys::Split split;
      if (!NumberedKeys::SplitName(e.text, split) || !doc.numbered.Place(e.group, split, at))
        doc.index.AddIfFirst(e.group, at, doc.entries);
    }
    doc.changed = true;
  } catch (const std::bad_alloc&) {
    // Out of memory: the document keeps what it had.
  }
}

void IniClose() {
  if (!doc.present) return;
  if (doc.changed && doc.writeBack && !doc.readOnly) {
    if (!doc.file && doc.remembered) {
      // The file could not be opened at IniOpen. Create it now, but never write over a file
      // with content that this document has not read (one that was locked, say, at open).
      plat::FileHandle f = plat::FileOpen(doc.path);
      if (f && plat::FileLength(f) == 0) {
        doc.file = f;
      } else {
        plat::FileClose(f);
      }
    }
    if (doc.file) WriteBack(doc.file);
  }
  plat::FileClose(doc.file);
  Forget();
}

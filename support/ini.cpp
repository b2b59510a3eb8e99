// The INI library: one document in memory, read with one read at open, written back with one
// write at close, and only when something was stored.
#include "support/ini.h"

#include <limits>
#include <new>
#include <vector>

#include "platform/files.h"
#include "platform/system.h"
#include "support/text.h"

namespace {

enum class EntryKind { kGroup, kComment, kKey };

struct IniEntry {
  EntryKind kind = EntryKind::kKey;
  std::string text;   // group name, comment text or key name (as stored in the file's encoding)
  std::string value;  // keys only
};

constexpr std::size_t kNoGroup = static_cast<std::size_t>(-1);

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
  bool hasPending = false;
  std::string pending;
  std::string original;  // the file's bytes as read, put back when a write-back comes up short
};

IniDocument doc;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// ASCII letters only: Cyrillic and every other byte must match exactly.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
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

std::string TrimBlanks(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

void ParseLine(const char* p, const char* end, std::vector<IniEntry>& out) {
  while (p < end && IsBlank(*p)) ++p;
  if (p == end) return;
  IniEntry e;
  if (*p == ';') {
    ++p;
    if (p < end && *p == ' ') ++p;
    e.kind = EntryKind::kComment;
    e.text.assign(p, end);
  } else if (*p == '[') {
    ++p;
    const char* close = p;
    while (close < end && *close != ']') ++close;
    e.kind = EntryKind::kGroup;
    e.text.assign(p, close);
  } else {
    const char* eq = p;
    while (eq < end && *eq != '=') ++eq;
    const char* keyEnd = eq;
    while (keyEnd > p && IsBlank(keyEnd[-1])) --keyEnd;
    e.kind = EntryKind::kKey;
    e.text.assign(p, keyEnd);
    if (eq < end) {
      const char* v = eq + 1;
      while (v < end && IsBlank(*v)) ++v;
      e.value.assign(v, end);
    }
  }
  out.push_back(std::move(e));
}

// Any run of CR and LF ends a line; blank lines leave no entry.
void Parse(const char* text, std::size_t n, std::vector<IniEntry>& out) {
  const char* p = text;
  const char* end = text + n;
  while (p < end) {
    const char* lineEnd = p;
    while (lineEnd < end && !IsLineEnd(*lineEnd)) ++lineEnd;
    ParseLine(p, lineEnd, out);
    p = lineEnd;
    while (p < end && IsLineEnd(*p)) ++p;
  }
}

std::string BuildText() {
  std::string out;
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

// The first key of that name in the current group; kNoGroup when there is none.
std::size_t FindKey(const std::string& storedKey) {
  std::size_t end = NextGroupHeader(GroupStart());
  for (std::size_t i = GroupStart(); i < end; ++i)
    if (doc.entries[i].kind == EntryKind::kKey && SameName(doc.entries[i].text, storedKey)) return i;
  return kNoGroup;
}

bool WriteAll(plat::FileHandle f, const std::string& bytes) {
  if (!plat::FileSeek(f, 0)) return false;
  if (bytes.empty()) return true;
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) return false;
  long n = static_cast<long>(bytes.size());
  return plat::FileWrite(f, bytes.data(), n) == n;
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
  if (WriteAll(f, text)) {
    plat::FileTruncateHere(f);
    return;
  }
  if (WriteAll(f, doc.original)) plat::FileTruncateHere(f);
}

void Forget() {
  doc = IniDocument();
}

// Reads the whole open file. False when its text could not be taken in completely.
bool ReadAll(plat::FileHandle f, std::string& out) {
  std::int64_t length = plat::FileLength(f);
  if (length < 0 || length >= std::numeric_limits<long>::max()) return false;
  if (length == 0) return true;
  std::size_t size = static_cast<std::size_t>(length);
  char* block = static_cast<char*>(plat::AllocZero(size));
  if (!block) return false;
  std::size_t got = 0;
  while (got < size) {
    long r = plat::FileRead(f, block + got, static_cast<long>(size - got));
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  bool ok = got == size;
  if (ok) {
    try {
      out.assign(block, size);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  plat::FreeBlock(block);
  return ok;
}

}  // namespace

bool IniOpen(const std::string& path) {
  IniClose();
  doc.present = true;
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
  std::string bytes;
  if (!ReadAll(doc.file, bytes)) {
    // The file could not be taken in: it is open with no entries, and nothing may be written
    // over it, since that would replace the user's settings with an all but empty file.
    doc.writeBack = false;
    return true;
  }
  try {
    std::size_t skip = 0;
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      doc.utf8 = true;
      skip = 3;
    }
    Parse(bytes.data() + skip, bytes.size() - skip, doc.entries);
    doc.original = std::move(bytes);
  } catch (const std::bad_alloc&) {
    doc.entries.clear();
    doc.utf8 = false;
    doc.writeBack = false;
  }
  return true;
}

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
    doc.hasPending = false;
    doc.pending.clear();
    return true;
  }
  std::string name = ToStored(group);
  for (std::size_t i = 0; i < doc.entries.size(); ++i) {
    if (doc.entries[i].kind == EntryKind::kGroup && SameName(doc.entries[i].text, name)) {
      doc.current = i;
      doc.hasPending = false;
      doc.pending.clear();
      return true;
    }
  }
  doc.hasPending = true;
  doc.pending = name;
  return false;
}

std::string IniReadText(const std::string& key, const std::string& def) {
  if (!doc.present || doc.hasPending) return def;
  std::size_t i = FindKey(ToStored(key));
  if (i == kNoGroup) return def;
  std::string value = TrimBlanks(doc.entries[i].value);
  return doc.utf8 ? Utf8ToByteText(value) : value;
}

std::int32_t IniReadInteger(const std::string& key, std::int32_t def) {
  if (!doc.present || doc.hasPending) return def;
  std::size_t i = FindKey(ToStored(key));
  if (i == kNoGroup) return def;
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
      IniEntry header;
      header.kind = EntryKind::kGroup;
      header.text = doc.pending;
      doc.entries.push_back(std::move(header));
      doc.current = doc.entries.size() - 1;
      doc.hasPending = false;
      doc.pending.clear();
    }
    std::string storedKey = ToStored(key);
    std::size_t i = FindKey(storedKey);
    if (i != kNoGroup) {
      doc.entries[i].text = storedKey;
      doc.entries[i].value = ToStored(value);
    } else {
      IniEntry e;
      e.kind = EntryKind::kKey;
      e.text = storedKey;
      e.value = ToStored(value);
      std::size_t at = NextGroupHeader(GroupStart());
      doc.entries.insert(doc.entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(e));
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

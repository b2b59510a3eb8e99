// Reads scenario files. Every mistake is an error with its line number, so that a typo in a
// case cannot quietly turn it into a weaker one.
#include "tools/simulator/scenario.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "tools/simulator/escape.h"

namespace sim {

// Turns scenario text into a Scenario, and gives the gate and direct links of its files.
// LoadScenario reads the file and hands the text to ParseScenarioText, which resets the result and
// runs ParseLines; that cuts the text into directives with their blocks, finds the handler in
// kDirectives and calls it. Handlers write straight into the Scenario, and one Parser carries the
// position, the error text, the include depth and the named requests through them and through
// nested includes. Parsing stops at the first failure. Checks that compare directives with each
// other wait until the whole text is read, so they do not depend on its order.
const char* StepName(Step s) {
  switch (s) {
    case Step::Start: return "start";
    case Step::Version: return "version";
    case Step::Info: return "info";
    case Step::Page: return "page";
    case Step::Redirect: return "redirect";
    case Step::Post: return "post";
    case Step::Download: return "download";
    case Step::Other: return "other";
  }
  // Reached only by a value outside the listed steps; it keeps the function from ending without a
  // result.
  return "other";
}

// A linear search by exact id. The pointer leads into files itself, so it holds only while that
// element stays in place; nullptr means no file has the id. ParseFile uses it to refuse a second
// declaration, and the final checks use it to resolve from=ID.
const ServedFile* Scenario::FindFile(const std::string& id) const {
  for (const auto& f : files)
    if (f.id == id) return &f;
  return nullptr;
}

// An empty gate means the default path built from the id: a file with id 7 and no gate= gets
// /gate/7.
std::string GatePath(const ServedFile& f) { return f.gate.empty() ? "/gate/" + f.id : f.gate; }

// A link= from the scenario is returned untouched; otherwise the link is put together from server,
// id and name. The name goes in as written, without any URL encoding.
std::string DirectLink(const ServedFile& f) {
  return f.link.empty() ? "http://" + f.server + ".haulbay.example/f/" + f.id + "/" + f.name : f.link;
}

std::string DirectLinkPath(const ServedFile& f) {
  std::string link = DirectLink(f);
  std::size_t scheme = link.find("://");
  // Without a scheme the first slash of the text starts the path, so a link given as a bare path
  // comes back whole.
  std::size_t slash = link.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return slash == std::string::npos ? "/" : link.substr(slash);
}

namespace {

// A request that an expect-requests block can name instead of spelling it out (directive
// request, usually from a shared file that the case includes).
struct RequestTemplate {
  std::vector<std::pair<std::string, std::string>> params;  // name, value when the use gives none
  std::vector<std::string> lines;                            // as written, ${name} for a parameter
};

// The state of one parse. Included files share the same object, so a request defined in one is
// known to the file that includes it from that line on.
struct Parser {
  // The file being read now; ParseInclude swaps it for the included path and puts it back.
  std::string path;
  // Counted from 1 within the current file. While ExpandRequests works through a block it points
  // at the block's line instead of the directive's.
  int lineNo = 0;
  std::string error;
  // 0 in the case's own file, one more for each include that is open.
  int includeDepth = 0;
  std::map<std::string, RequestTemplate> requests;

  // Builds the message as path:line: reason from the current position, so lineNo and path must be
  // right before the call. It returns false so that a handler can report and leave in one
  // statement.
  bool Fail(const std::string& why) {
    error = path + ":" + std::to_string(lineNo) + ": " + why;
    return false;
  }
};

// Splits at any whitespace and so never yields an empty word. Quotes mean nothing here; directives
// that need them use QuotedWords.
std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> w;
  std::istringstream in(s);
  std::string x;
  while (in >> x) w.push_back(x);
  return w;
}

// The rest of the line after the first n words.
std::string RestAfter(const std::string& line, int n) {
  // Each round skips blanks and then one word, and a last skip removes the blanks before the rest.
  // For "fault page status 404 Not Found" and n = 3 the result is "404 Not Found", with inner
  // blanks kept as written. With fewer than n words the result is empty.
  std::size_t i = 0;
  for (int k = 0; k < n; ++k) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  }
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return line.substr(i);
}

// Accepts a decimal number, with a sign if there is one, that fills the whole text: "12" passes,
// "12k" fails because strtoll stops at the k. v is written only on success, and callers check the
// range themselves.
bool ParseInt(const std::string& s, std::int64_t& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  long long x = std::strtoll(s.c_str(), &end, 10);
  if (*end) return false;
  v = x;
  return true;
}

// Tries the step values from 0 to kStepCount - 1 and compares their StepName, so there is no
// second list of names. This needs the enum to count up from 0 without gaps, and a new step needs
// its own name in StepName to be found here.
bool ParseStep(const std::string& s, Step& step) {
  for (int i = 0; i < kStepCount; ++i)
    if (s == StepName(static_cast<Step>(i))) {
      step = static_cast<Step>(i);
      return true;
    }
  return false;
}

// Reads STEP or STEP#N: "page#2" gives the step page with attempt 2, and plain "page" leaves
// attempt at 0. Since a written attempt must be at least 1, 0 can stand for no attempt given.
bool ParseSelector(Parser& p, const std::string& s, Selector& sel) {
  std::size_t hash = s.find('#');
  // Without a '#' hash is npos, and substr(0, npos) is the whole text.
  if (!ParseStep(s.substr(0, hash), sel.step))
    return p.Fail("unknown step '" + s.substr(0, hash) +
                  "' (start, version, info, page, redirect, post, download, other)");
  sel.attempt = 0;
  if (hash != std::string::npos) {
    std::int64_t n = 0;
    if (!ParseInt(s.substr(hash + 1), n) || n < 1) return p.Fail("attempt after '#' must be 1 or more");
    sel.attempt = static_cast<int>(n);
  }
  return true;
}

// key=value options of a directive.
bool KeyValues(Parser& p, const std::vector<std::string>& words, std::size_t from,
               std::vector<std::pair<std::string, std::string>>& kv) {
  for (std::size_t i = from; i < words.size(); ++i) {
    std::size_t eq = words[i].find('=');
    if (eq == std::string::npos || eq == 0) return p.Fail("expected key=value, got '" + words[i] + "'");
    kv.emplace_back(words[i].substr(0, eq), words[i].substr(eq + 1));
  }
  return true;
}

// Adds the file and line to the reason that Unescape gives, which knows nothing of the position.
bool UnescapeArg(Parser& p, const std::string& text, std::string& out) {
  std::string why;
  if (!Unescape(text, out, why)) return p.Fail(why);
  return true;
}

// The lines are joined with nothing between them, so a line break in the file is only layout: the
// lines "ab" and "cd" give abcd, and a real newline has to be written as \n. Indentation inside
// the block counts as content.
bool UnescapeBlock(Parser& p, const std::vector<std::string>& block, std::string& out) {
  std::string all;
  for (const auto& l : block) all += l;
  return UnescapeArg(p, all, out);
}

// Takes the words by value because the disposition step below rewrites them. The file is added to
// the scenario only after all checks have passed.
bool ParseFile(Parser& p, const std::string& line, std::vector<std::string> w, const std::vector<std::string>* block,
               Scenario& sc) {
  if (w.size() < 2) return p.Fail("file needs an id");
  ServedFile f;
  f.id = w[1];
  // disposition= comes last and takes the rest of the line, blanks included.
  for (std::size_t i = 2; i < w.size(); ++i)
    if (w[i].rfind("disposition=", 0) == 0) {
      // Skipping the first i words leaves the text from this option on. The words behind it are
      // cut off and the rest goes back as one word, so KeyValues sees disposition=attachment;
      // filename="a b" as a single pair.
      std::string rest = RestAfter(line, static_cast<int>(i));
      w.resize(i);
      w.push_back(rest);
      break;
    }
  std::vector<std::pair<std::string, std::string>> kv;
  if (!KeyValues(p, w, 2, kv)) return false;
  // A block counts as content from the start, so size= together with a block is refused below.
  bool haveSize = false, haveContent = block != nullptr;
  for (const auto& [k, v] : kv) {
    std::int64_t n = 0;
    if (k == "name") f.name = v;
    else if (k == "size") {
      if (!ParseInt(v, n) || n < 0) return p.Fail("size must be a number of bytes");
      // size= switches to generated content; seed= alone does not, and then the check for size or
      // content fails.
      f.content.generated = true;
      f.content.size = n;
      haveSize = true;
    } else if (k == "seed") {
      if (!ParseInt(v, n)) return p.Fail("seed must be a number");
      // A negative seed is accepted and wraps to a large unsigned value, -1 to the highest one.
      f.content.seed = static_cast<std::uint64_t>(n);
    } else if (k == "content") {
      if (!UnescapeArg(p, v, f.content.bytes)) return false;
      haveContent = true;
    } else if (k == "server") f.server = v;
    else if (k == "gate") f.gate = v;
    else if (k == "link") f.link = v;
    else if (k == "disposition") {
      if (!UnescapeArg(p, v, f.disposition)) return false;
      // Set even when the value is empty, so an empty disposition can be told from one that was
      // not given.
      f.hasDisposition = true;
    } else return p.Fail("unknown file option '" + k + "'");
  }
  if (f.name.empty()) return p.Fail("file needs name=");
  // The two flags being equal means both or neither was given; exactly one source of content may
  // remain.
  if (haveSize == haveContent) return p.Fail("file needs either size= or content (content= or a block)");
  if (block && !UnescapeBlock(p, *block, f.content.bytes)) return false;
  if (sc.FindFile(f.id)) return p.Fail("file " + f.id + " is declared twice");
  sc.files.push_back(f);
  return true;
}

// One line describes the whole sequence of items, each word one PostItem, with '+' joining several
// properties in it. "waiter+interval:5 none" gives two items: one with waiter and the interval
// text 5, and one left at its defaults.
bool ParsePosts(Parser& p, const std::vector<std::string>& w, Scenario& sc) {
  if (w.size() < 2) return p.Fail("posts needs at least one item");
  // A later posts line replaces an earlier one, for instance one from an included file, instead of
  // adding to it.
  sc.posts.clear();
  for (std::size_t i = 1; i < w.size(); ++i) {
    PostItem item;
    std::string s = w[i];
    std::size_t start = 0;
    // The bound is <= so that an empty part after a trailing '+' is still looked at: "waiter+"
    // ends in an empty name, which is refused as unknown.
    while (start <= s.size()) {
      std::size_t plus = s.find('+', start);
      std::string c = s.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
      if (c == "waiter") item.waiter = true;
      else if (c == "parallel") item.parallel = true;
      else if (c == "none") {
      } else if (c.rfind("interval:", 0) == 0) {
        item.hasInterval = true;
        // 9 is the length of "interval:". The value stays text and is not checked as a number.
        item.interval = c.substr(9);
      } else return p.Fail("unknown posts item '" + c + "' (waiter, interval:S, parallel, none)");
      if (plus == std::string::npos) break;
      start = plus + 1;
    }
    sc.posts.push_back(item);
  }
  return true;
}

// Reads the step in word 1 and the kind in word 2; the arguments depend on the kind. Repeated
// fault lines add up in the order written, also for the same step.
bool ParseFault(Parser& p, const std::string& line, const std::vector<std::string>& w, Scenario& sc) {
  if (w.size() < 3) return p.Fail("fault needs a step and a kind");
  Fault f;
  if (!ParseSelector(p, w[1], f.sel)) return false;
  const std::string& k = w[2];
  // Shared by the kinds that take one number: there must be exactly four words, and the number
  // must be 0 or more.
  auto number = [&](std::int64_t& n) {
    if (w.size() != 4 || !ParseInt(w[3], n) || n < 0) return p.Fail("fault " + k + " needs one number");
    return true;
  };
  if (k == "status") {
    f.kind = Fault::Status;
    // Takes the rest of the line so that a code can be followed by a reason with blanks. Only an
    // empty text is refused; the code is not checked as a number.
    f.status = RestAfter(line, 3);
    if (f.status.empty()) return p.Fail("fault status needs a code");
  } else if (k == "delay") {
    f.kind = Fault::Delay;
    if (!number(f.n)) return false;
  } else if (k == "slow") {
    f.kind = Fault::Slow;
    if (!number(f.n)) return false;
  } else if (k == "stall") {
    // stall and stall-after share this kind. Plain stall leaves n at the default from Fault,
    // stall-after sets it.
    f.kind = Fault::Stall;
    if (w.size() != 3) return p.Fail("fault stall takes no number (stall-after N does)");
  } else if (k == "stall-after") {
    f.kind = Fault::Stall;
    if (!number(f.n)) return false;
  } else if (k == "close-after") {
    f.kind = Fault::CloseAfter;
    if (!number(f.n)) return false;
  } else if (k == "reset-after") {
    f.kind = Fault::ResetAfter;
    if (!number(f.n)) return false;
  } else if (k == "split") {
    f.kind = Fault::Split;
    if (w.size() < 4) return p.Fail("fault split needs offsets");
    for (std::size_t i = 3; i < w.size(); ++i) {
      std::int64_t n = 0;
      if (!ParseInt(w[i], n) || n <= 0) return p.Fail("split offsets are positive numbers");
      // Offsets keep the order they were written in; neither sorting nor a check for rising values
      // takes place here.
      f.offsets.push_back(n);
    }
  } else {
    return p.Fail("unknown fault '" + k + "' (status, delay, slow, stall, stall-after, close-after, reset-after, split)");
  }
  sc.faults.push_back(f);
  return true;
}

// Reads one edit of a reply's header lines. What a and b hold depends on the kind: old and new
// name for rename, the name for drop, name and value for set, and the whole text in a for add.
bool ParseHeader(Parser& p, const std::string& line, const std::vector<std::string>& w, Scenario& sc) {
  if (w.size() < 4) return p.Fail("header needs a step, an action and its arguments");
  HeaderEdit e;
  if (!ParseSelector(p, w[1], e.sel)) return false;
  if (w[2] == "rename") {
    if (w.size() != 5) return p.Fail("header rename needs NAME NEWNAME");
    e.kind = HeaderEdit::Rename, e.a = w[3], e.b = w[4];
  } else if (w[2] == "drop") {
    if (w.size() != 4) return p.Fail("header drop needs one NAME");
    e.kind = HeaderEdit::Drop, e.a = w[3];
  } else if (w[2] == "set") {
    // Works on the line instead of the words, so blanks inside the value survive.
    std::string rest = RestAfter(line, 3);
    std::size_t colon = rest.find(':');
    if (colon == std::string::npos || colon == 0) return p.Fail("header set needs NAME: VALUE");
    e.kind = HeaderEdit::Set, e.a = rest.substr(0, colon);
    std::string v = rest.substr(colon + 1);
    // Only the one blank that usually follows the colon is dropped; "X:  v" keeps its second blank
    // as part of the value.
    if (!v.empty() && v[0] == ' ') v.erase(0, 1);
    if (!UnescapeArg(p, v, e.b)) return false;
  } else if (w[2] == "add") {
    e.kind = HeaderEdit::Add;
    // The text is not searched for a colon, so add can also produce a line that is no proper
    // header.
    if (!UnescapeArg(p, RestAfter(line, 3), e.a)) return false;
  } else {
    return p.Fail("unknown header action '" + w[2] + "' (rename, drop, set, add)");
  }
  sc.headerEdits.push_back(e);
  return true;
}

// Splits GROUP.KEY=VALUE into "GROUP.KEY" and "VALUE". The bound eq < dot + 2 demands at least one
// character of key: in "a.b=c" dot is 1 and eq is 3, which passes, while "a.=c" has eq at 2 and
// fails. An '=' before the first dot fails by the same test. The value may be empty.
bool ParseGroupKey(Parser& p, const std::string& what, const std::string& rest,
                   std::pair<std::string, std::string>& out) {
  std::size_t dot = rest.find('.'), eq = rest.find('=');
  if (dot == std::string::npos || eq == std::string::npos || dot == 0 || eq < dot + 2)
    return p.Fail(what + " needs GROUP.KEY=VALUE");
  out = {rest.substr(0, eq), rest.substr(eq + 1)};
  return true;
}

// The '\r' is removed only at the end, where a CRLF line ending can leave one.
std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

// The words of a text, where a run in double quotes (the quotes dropped) belongs to its word:
// key="a b" is one word, key=a b.
bool QuotedWords(Parser& p, const std::string& s, std::vector<std::string>& out) {
  out.clear();
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : s) {
    if (c == '"') {
      quoted = !quoted;
      // An opening quote already starts a word, so "" yields an empty word instead of none.
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) out.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  // No escape for a double quote exists here; an odd number of them in the text always ends in
  // this error.
  if (quoted) return p.Fail("a double quote is not closed");
  if (inWord) out.push_back(word);
  return true;
}

bool ValidTemplateName(const std::string& name) {
  if (name.empty() || name[0] < 'a' || name[0] > 'z') return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  return true;
}

// The lines of an expect-requests block with every named request spelled out: a line
// "@NAME key=value..." becomes the lines of request NAME, each ${key} replaced, as one request of
// its own (a blank line before and after it). Every other line stays as written.
bool ExpandRequests(Parser& p, const std::vector<std::string>& block, std::vector<std::string>& out,
                    std::vector<std::string>& places) {
  out.clear();
  places.clear();
  // Kept because lineNo moves to the line being expanded, for error messages; it is set back at
  // the end.
  const int directiveLine = p.lineNo;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const std::string line = Trim(block[i]);
    const std::string place = p.path + ":" + std::to_string(directiveLine + 1 + static_cast<int>(i));
    if (line.empty() || line[0] != '@') {
      out.push_back(block[i]);
      places.push_back(place);
      continue;
    }
    p.lineNo = directiveLine + 1 + static_cast<int>(i);
    std::vector<std::string> w;
    if (!QuotedWords(p, line.substr(1), w)) return false;
    if (w.empty()) return p.Fail("@ needs the name of a request");
    auto t = p.requests.find(w[0]);
    if (t == p.requests.end()) return p.Fail("no request named '" + w[0] + "' (request NAME ... <<END defines one)");
    // A copy of the defaults; the values given at this use overwrite it and leave the template as
    // it was for the next use.
    std::vector<std::pair<std::string, std::string>> values = t->second.params;
    for (std::size_t k = 1; k < w.size(); ++k) {
      std::size_t eq = w[k].find('=');
      if (eq == std::string::npos || eq == 0) return p.Fail("expected key=value, got '" + w[k] + "'");
      const std::string key = w[k].substr(0, eq);
      auto v = values.begin();
      while (v != values.end() && v->first != key) ++v;
      // Only declared parameters can be set, so a misspelled key is an error instead of a default
      // used by mistake.
      if (v == values.end()) return p.Fail("request " + w[0] + " has no parameter '" + key + "'");
      v->second = w[k].substr(eq + 1);
    }
    // A blank line separates requests. It is added only when the line before is not blank already,
    // and it gets a place too, to keep the two lists the same length.
    if (!out.empty() && !Trim(out.back()).empty()) out.push_back(""), places.push_back(place);
    for (std::string l : t->second.lines) {
      for (const auto& [key, value] : values) {
        const std::string mark = "${" + key + "}";
        // The search goes on behind the inserted value, so a value that contains its own mark
        // cannot be replaced forever. With path=/a, the line "GET ${path}" becomes "GET /a".
        for (std::size_t at = l.find(mark); at != std::string::npos; at = l.find(mark, at + value.size()))
          l.replace(at, mark.size(), value);
      }
      out.push_back(l);
      // Expanded lines point to the @ line in the case, not to the template's file.
      places.push_back(place);
    }
    out.push_back("");
    places.push_back(place);
  }
  p.lineNo = directiveLine;
  return true;
}

// Declared ahead because ParseInclude, a handler in the table, calls back into ParseLines.
bool ParseLines(Parser& p, const std::string& text, Scenario& sc);

// One directive line as the handlers see it: its words, the whole line, and its block when it
// ends with <<TAG.
struct Directive {
  Parser& p;
  Scenario& sc;
  const std::string& line;
  std::vector<std::string> w;
  // An empty block is still a block: the pointer is set and the vector is empty.
  const std::vector<std::string>* block;  // nullptr: no block

  std::string Rest(int words) const { return RestAfter(line, words); }
};

// Whether a directive may end with a block: kNone refuses one before its handler runs; with
// kHandler the handler says what it takes.
enum class Blocks { kNone, kHandler };

// One row of the table. parse is a plain function pointer, so the lambdas in the table must not
// capture anything.
struct DirectiveHandler {
  const char* name;
  Blocks blocks;
  bool (*parse)(Directive& d);
};

// The text is the rest of the line, so a cookie value may hold blanks. "none" also sets the flag
// of that reply, and a later line with a real value clears it again.
bool ParseCookie(Directive& d) {
  if (d.w.size() < 3) return d.p.Fail("cookie needs page|redirect|post and a value (or none)");
  const std::string v = d.Rest(2);
  const bool none = v == "none";
  if (d.w[1] == "page") d.sc.cookiePage = v, d.sc.noCookiePage = none;
  else if (d.w[1] == "redirect") d.sc.cookieRedirect = v, d.sc.noCookieRedirect = none;
  else if (d.w[1] == "post") d.sc.cookiePost = v, d.sc.noCookiePost = none;
  else return d.p.Fail("cookie of which reply: page, redirect or post");
  return true;
}

// The body comes from the block or, without one, from the rest of the line; both are unescaped.
// "body page" with nothing behind it gives an empty body.
bool ParseBody(Directive& d) {
  BodyOverride b;
  bool ok = d.w.size() >= 2 && ParseSelector(d.p, d.w[1], b.sel);
  if (ok) ok = d.block ? UnescapeBlock(d.p, *d.block, b.body) : UnescapeArg(d.p, d.Rest(2), b.body);
  if (ok) d.sc.bodies.push_back(b);
  else if (d.p.error.empty()) ok = d.p.Fail("body needs a step");
  return ok;
}

// The reply's bytes can only come from a block, and exactly one step stands before it.
bool ParseRaw(Directive& d) {
  RawReply r;
  if (!d.block || d.w.size() != 2) return d.p.Fail("raw needs a step and a block");
  if (!ParseSelector(d.p, d.w[1], r.sel) || !UnescapeBlock(d.p, *d.block, r.bytes)) return false;
  d.sc.raws.push_back(r);
  return true;
}

bool ParseThrottle(Directive& d) {
  Throttle t;
  std::int64_t n = 0;
  if (d.w.size() != 3 || !ParseInt(d.w[2], n) || n <= 0) return d.p.Fail("throttle needs a step and bytes per second");
  if (!ParseSelector(d.p, d.w[1], t.sel)) return false;
  t.bytesPerSecond = n;
  d.sc.throttles.push_back(t);
  return true;
}

bool ParseStrict(Directive& d) {
  if (d.w.size() != 2 || (d.w[1] != "on" && d.w[1] != "off")) return d.p.Fail("strict on|off");
  d.sc.strict = d.w[1] == "on";
  return true;
}

bool ParseLink(Directive& d) {
  if (d.w.size() < 2) return d.p.Fail("link needs a page link");
  d.sc.links.push_back(d.Rest(1));
  return true;
}

// A repeated key is added as another pair; nothing is replaced here.
bool ParseSetting(Directive& d) {
  std::pair<std::string, std::string> kv;
  if (!ParseGroupKey(d.p, "setting", d.Rest(1), kv)) return false;
  d.sc.settings.push_back(kv);
  return true;
}

// Two forms: a block with the lines themselves, or from=ID bytes=N. The lines are stored as
// written, without unescaping. Whether the ID exists is checked at the end of ParseScenarioText,
// so the file directive may stand below this one.
bool ParseHostFile(Directive& d) {
  HostFile h;
  if (d.w.size() < 2) return d.p.Fail("hostfile needs a path");
  h.path = d.w[1];
  // Any ".." is refused, even inside a name such as a..b, which is stricter than looking at path
  // parts.
  if (h.path.empty() || h.path[0] == '/' || h.path.find("..") != std::string::npos)
    return d.p.Fail("hostfile paths are relative to the host folder and stay inside it");
  if (d.block) {
    if (d.w.size() != 2) return d.p.Fail("hostfile with a block takes no options");
    h.lines = *d.block;
  } else {
    std::vector<std::pair<std::string, std::string>> kv;
    if (!KeyValues(d.p, d.w, 2, kv)) return false;
    bool haveBytes = false;
    for (const auto& [k, v] : kv) {
      if (k == "from") h.fromFile = true, h.id = v;
      else if (k == "bytes") {
        if (!(haveBytes = ParseInt(v, h.bytes) && h.bytes >= 0)) return d.p.Fail("bytes= needs a number");
      } else {
        return d.p.Fail("unknown hostfile option '" + k + "'");
      }
    }
    if (!h.fromFile || !haveBytes) return d.p.Fail("hostfile needs a block or from=ID bytes=N");
  }
  d.sc.hostFiles.push_back(h);
  return true;
}

// Has the same GROUP.KEY=VALUE form as setting, but the checked pair is joined again into one
// string.
bool ParseOption(Directive& d) {
  std::pair<std::string, std::string> kv;
  if (!ParseGroupKey(d.p, "option", d.Rest(1), kv)) return false;
  d.sc.options.push_back(kv.first + "=" + kv.second);
  return true;
}

// The build reads routes and targets from the case's own file, to register only the tests that
// can run: an included file may not set them.
bool OwnFileOnly(Directive& d) {
  return d.p.includeDepth == 0 || d.p.Fail(d.w[0] + " belongs in the case's own file, not in an included one");
}

bool ParseRoutes(Directive& d) {
  if (!OwnFileOnly(d)) return false;
  // Both are cleared first, so the line names the full set: "routes direct" turns proxy off. A
  // bare "routes" leaves both off and is refused below.
  d.sc.routeProxy = d.sc.routeDirect = false;
  for (std::size_t k = 1; k < d.w.size(); ++k) {
    if (d.w[k] == "proxy") d.sc.routeProxy = true;
    else if (d.w[k] == "direct") d.sc.routeDirect = true;
    else return d.p.Fail("routes are proxy and direct");
  }
  if (!d.sc.routeProxy && !d.sc.routeDirect) return d.p.Fail("routes needs at least one route");
  return true;
}

bool ParseTargets(Directive& d) {
  if (!OwnFileOnly(d)) return false;
  // As with routes, the line replaces the whole selection instead of adding to it.
  d.sc.targetNative = d.sc.targetWin32 = false;
  for (std::size_t k = 1; k < d.w.size(); ++k) {
    if (d.w[k] == "native") d.sc.targetNative = true;
    else if (d.w[k] == "win32") d.sc.targetWin32 = true;
    else return d.p.Fail("targets are native and win32");
  }
  if (!d.sc.targetNative && !d.sc.targetWin32) return d.p.Fail("targets needs at least one target");
  return true;
}

// A path of the host folder: relative to it and inside it.
bool HostPath(Directive& d, std::vector<std::string>& into) {
  if (d.w.size() != 2 || d.w[1].empty() || d.w[1][0] == '/' || d.w[1].find("..") != std::string::npos)
    return d.p.Fail(d.w[0] + " needs one path inside the host folder");
  into.push_back(d.w[1]);
  return true;
}

// Only switches peers on, so "peers nginx" and "peers tinyproxy" on two lines equal one line with
// both.
bool ParsePeers(Directive& d) {
  if (d.w.size() < 2) return d.p.Fail("peers needs nginx, tinyproxy or both");
  for (std::size_t k = 1; k < d.w.size(); ++k) {
    if (d.w[k] == "nginx") d.sc.originNginx = true;
    else if (d.w[k] == "tinyproxy") d.sc.proxyTinyproxy = true;
    else return d.p.Fail("peers are nginx and tinyproxy");
  }
  return true;
}

// Blank lines and lines starting with # are left out, and the others are stored trimmed.
// checkOrigin is kept apart from the list, so an empty block still counts as given; it also
// catches a second block.
bool ParseExpectOrigin(Directive& d) {
  if (!d.block || d.w.size() != 1) return d.p.Fail("expect-origin needs a block");
  if (d.sc.checkOrigin) return d.p.Fail("expect-origin is given twice");
  d.sc.checkOrigin = true;
  for (const std::string& l : *d.block)
    if (!Trim(l).empty() && Trim(l)[0] != '#') d.sc.originLines.push_back(Trim(l));
  return true;
}

bool ParseFileSizeLimit(Directive& d) {
  std::int64_t n = 0;
  if (d.w.size() != 2 || !ParseInt(d.w[1], n) || n < 0) return d.p.Fail("file-size-limit needs bytes");
  d.sc.fileSizeLimit = n;
  return true;
}

// The lower limit is 1, unlike file-size-limit, where 0 is accepted.
bool ParseTimeout(Directive& d) {
  std::int64_t n = 0;
  if (d.w.size() != 2 || !ParseInt(d.w[1], n) || n < 1) return d.p.Fail("timeout needs seconds");
  d.sc.timeoutSeconds = static_cast<int>(n);
  return true;
}

// Each line adds one answer, in the order written. The word none is stored like any other text;
// this handler gives it no special treatment.
bool ParseExpectAnswer(Directive& d) {
  d.sc.checkAnswers = true;
  if (d.w.size() < 2) return d.p.Fail("expect-answer needs an answer or none");
  d.sc.answers.push_back(d.Rest(1));
  return true;
}

bool ParseExpectReturn(Directive& d) {
  std::int64_t n = 0;
  if (d.w.size() != 2 || !ParseInt(d.w[1], n)) return d.p.Fail("expect-return needs a number");
  // Stored as 32 bits, so 4294967295 and -1 are the same expected value.
  d.sc.returns.push_back(static_cast<std::int32_t>(n));
  return true;
}

bool ParseExpectRequests(Directive& d) {
  if (!d.block || d.w.size() != 1) return d.p.Fail("expect-requests needs a block");
  if (d.sc.checkRequests) return d.p.Fail("expect-requests is given twice");
  d.sc.checkRequests = true;
  // Named requests are expanded right here, so a request must be defined, or its file included,
  // above the block that uses it.
  return ExpandRequests(d.p, *d.block, d.sc.requestLines, d.sc.requestPlaces);
}

bool ParseRequest(Directive& d) {
  std::vector<std::string> w;
  // The line is split again with quotes respected, since d.w would break a default such as ua="a
  // b" into two words.
  if (!QuotedWords(d.p, d.line, w)) return false;
  if (!d.block || w.size() < 2) return d.p.Fail("request needs a name, its parameters (key=value) and a block");
  if (!ValidTemplateName(w[1])) return d.p.Fail("a request's name is lower-case letters, digits, - and _");
  if (d.p.requests.count(w[1])) return d.p.Fail("request " + w[1] + " is defined twice");
  RequestTemplate t;
  for (std::size_t k = 2; k < w.size(); ++k) {
    std::size_t eq = w[k].find('=');
    if (eq == std::string::npos || eq == 0) return d.p.Fail("expected key=value, got '" + w[k] + "'");
    // The value is the default for uses that leave the key out; "key=" makes the default empty.
    t.params.emplace_back(w[k].substr(0, eq), w[k].substr(eq + 1));
  }
  for (const std::string& l : *d.block) {
    // A blank line would split the request in two once it is expanded.
    if (Trim(l).empty()) return d.p.Fail("request " + w[1] + " holds a blank line: it is one request, without one");
    // ExpandRequests goes over the block once and does not look again at the lines it inserts, so
    // a nested name would stay unexpanded.
    if (Trim(l)[0] == '@') return d.p.Fail("request " + w[1] + " names another request");
    t.lines.push_back(l);
  }
  if (t.lines.empty()) return d.p.Fail("request " + w[1] + " is empty");
  d.p.requests[w[1]] = t;
  return true;
}

// The directives of another file, read at this place as if they stood here; its path is
// relative to the folder of the file that includes it.
bool ParseInclude(Directive& d) {
  if (d.w.size() != 2) return d.p.Fail("include needs one path");
  // The case's own file has depth 0, so eight levels of includes work and the ninth is refused.
  // This also ends a file that includes itself.
  if (d.p.includeDepth >= 8) return d.p.Fail("includes nest more than 8 deep (does a file include itself?)");
  const std::string& name = d.w[1];
  std::string path = name;
  if (name[0] != '/') {
    std::size_t slash = d.p.path.find_last_of('/');
    // The folder part keeps its slash: from cases/a.txt the name ../b.txt becomes cases/../b.txt.
    // A path without a slash has no folder to add.
    path = slash == std::string::npos ? name : d.p.path.substr(0, slash + 1) + name;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return d.p.Fail("cannot read included file " + path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string outerPath = d.p.path;
  const int outerLine = d.p.lineNo;
  d.p.path = path;
  ++d.p.includeDepth;
  // The included text writes into the same Scenario and the same Parser. A block has to close
  // within its own file, since ParseLines sees only the lines of one text.
  bool ok = ParseLines(d.p, text.str(), d.sc);
  --d.p.includeDepth;
  // Path and line go back on failure too. The message already holds the inner position, and each
  // level adds its own place behind it, innermost first.
  d.p.path = outerPath;
  if (!ok) d.p.error += " (included from " + outerPath + ":" + std::to_string(outerLine) + ")";
  d.p.lineNo = outerLine;
  return ok;
}

bool ParseExpectLog(Directive& d) {
  if (!d.block) return d.p.Fail("expect-log needs a block");
  if (d.sc.checkLog) return d.p.Fail("expect-log is given twice");
  for (std::size_t k = 1; k < d.w.size(); ++k) {
    if (d.w[k] == "+SetStatus") d.sc.logWithStatus = true;
    else return d.p.Fail("expect-log takes only +SetStatus");
  }
  // Set apart from logLines, so a block without any entries still counts as an expectation.
  d.sc.checkLog = true;
  for (std::size_t i = 0; i < d.block->size(); ++i) {
    std::string l = (*d.block)[i];
    std::size_t a = 0;  // indentation is allowed; trailing blanks are part of the line
    while (a < l.size() && (l[a] == ' ' || l[a] == '\t')) ++a;
    l.erase(0, a);
    // Skipped lines still count in i, which keeps the recorded places true to the file.
    if (l.empty() || l[0] == '#') continue;
    d.sc.logLines.push_back(l);
    d.sc.logPlaces.push_back(d.p.path + ":" + std::to_string(d.p.lineNo + 1 + static_cast<int>(i)));
  }
  // Where a callback beyond the last expected one would have to be written: the block's end.
  d.sc.logEnd = d.p.path + ":" + std::to_string(d.p.lineNo + 1 + static_cast<int>(d.block->size()));
  return true;
}

// Takes either a block with the content or exactly one option. An id given with from= is checked
// at the end of ParseScenarioText, when all files are known.
bool ParseExpectFile(Directive& d) {
  FileExpect e;
  if (d.w.size() < 2) return d.p.Fail("expect-file needs a path");
  e.path = d.w[1];
  if (d.block) {
    e.kind = FileExpect::Content;
    if (d.w.size() != 2) return d.p.Fail("expect-file with a block takes no options");
    if (!UnescapeBlock(d.p, *d.block, e.content)) return false;
  } else {
    std::vector<std::pair<std::string, std::string>> kv;
    if (!KeyValues(d.p, d.w, 2, kv)) return false;
    const char* kinds = "expect-file needs one of from=ID, size=N, sha256=HEX or a block";
    if (kv.size() != 1) return d.p.Fail(kinds);
    if (kv[0].first == "from") {
      e.kind = FileExpect::FromId, e.id = kv[0].second;
    } else if (kv[0].first == "size") {
      e.kind = FileExpect::Size;
      if (!ParseInt(kv[0].second, e.size) || e.size < 0) return d.p.Fail("size= needs a number");
    } else if (kv[0].first == "sha256") {
      e.kind = FileExpect::Sha256;
      // The digest is kept in content, the field that holds the expected bytes for a block; kind
      // tells which of the two it is.
      e.content = kv[0].second;
      if (e.content.size() != 64 || e.content.find_first_not_of("0123456789abcdef") != std::string::npos)
        return d.p.Fail("sha256= needs 64 lower-case hex digits");
    } else {
      return d.p.Fail(kinds);
    }
  }
  d.sc.fileExpects.push_back(e);
  return true;
}

// Shares the list with expect-file, so the order of both kinds of expectation stays as written.
bool ParseExpectNoFile(Directive& d) {
  FileExpect e;
  if (d.w.size() < 2) return d.p.Fail("expect-no-file needs a path");
  e.path = d.w[1];
  e.kind = FileExpect::Absent;
  if (d.block) return d.p.Fail("expect-no-file takes no block");
  if (d.w.size() != 2) return d.p.Fail("expect-no-file takes only a path");
  d.sc.fileExpects.push_back(e);
  return true;
}

// The words behind the directive are stored as hostFolderChanges. They must be plain names, so
// both kinds of slash are refused; without any words the list stays as it is.
bool ParseExpectHostUnchanged(Directive& d) {
  if (d.block) return d.p.Fail("expect-host-unchanged takes no block");
  if (d.sc.checkHostFolder) return d.p.Fail("expect-host-unchanged stands once in a case");
  d.sc.checkHostFolder = true;
  for (std::size_t i = 1; i < d.w.size(); ++i) {
    if (d.w[i].find_first_of("/\\") != std::string::npos)
      return d.p.Fail("expect-host-unchanged takes names in the host folder, not paths: " + d.w[i]);
    d.sc.hostFolderChanges.push_back(d.w[i]);
  }
  return true;
}

// Every directive of the format (tests/scenarios/README.md) and its handler.
const DirectiveHandler kDirectives[] = {
    {"version", Blocks::kNone, [](Directive& d) { return UnescapeArg(d.p, d.Rest(1), d.sc.version); }},
    {"file", Blocks::kHandler, [](Directive& d) { return ParseFile(d.p, d.line, d.w, d.block, d.sc); }},
    {"countdown", Blocks::kNone, [](Directive& d) { return d.sc.countdown = d.Rest(1), true; }},
    {"cookie", Blocks::kNone, ParseCookie},
    {"posts", Blocks::kNone, [](Directive& d) { return ParsePosts(d.p, d.w, d.sc); }},
    {"header", Blocks::kNone, [](Directive& d) { return ParseHeader(d.p, d.line, d.w, d.sc); }},
    {"body", Blocks::kHandler, ParseBody},
    {"raw", Blocks::kHandler, ParseRaw},
    {"throttle", Blocks::kNone, ParseThrottle},
    {"fault", Blocks::kNone, [](Directive& d) { return ParseFault(d.p, d.line, d.w, d.sc); }},
    {"strict", Blocks::kNone, ParseStrict},
    {"link", Blocks::kNone, ParseLink},
    {"setting", Blocks::kNone, ParseSetting},
    {"hostfile", Blocks::kHandler, ParseHostFile},
    {"option", Blocks::kNone, ParseOption},
    {"refhost", Blocks::kNone,
     [](Directive& d) {
       // The words are passed on unchecked, and several refhost lines add up.
       d.sc.refhostFlags.insert(d.sc.refhostFlags.end(), d.w.begin() + 1, d.w.end());
       return true;
     }},
    {"read-only", Blocks::kNone, [](Directive& d) { return HostPath(d, d.sc.readOnlyFiles); }},
    {"remove", Blocks::kNone, [](Directive& d) { return HostPath(d, d.sc.removedFiles); }},
    {"locked", Blocks::kNone, [](Directive& d) { return HostPath(d, d.sc.lockedFiles); }},
    {"file-size-limit", Blocks::kNone, ParseFileSizeLimit},
    {"peers", Blocks::kNone, ParsePeers},
    {"routes", Blocks::kNone, ParseRoutes},
    {"targets", Blocks::kNone, ParseTargets},
    {"timeout", Blocks::kNone, ParseTimeout},
    {"expect-answer", Blocks::kNone, ParseExpectAnswer},
    {"expect-return", Blocks::kNone, ParseExpectReturn},
    {"include", Blocks::kNone, ParseInclude},
    {"request", Blocks::kHandler, ParseRequest},
    {"expect-requests", Blocks::kHandler, ParseExpectRequests},
    {"expect-log", Blocks::kHandler, ParseExpectLog},
    {"expect-file", Blocks::kHandler, ParseExpectFile},
    {"expect-no-file", Blocks::kHandler, ParseExpectNoFile},
    {"expect-host-unchanged", Blocks::kHandler, ParseExpectHostUnchanged},
    {"expect-origin", Blocks::kHandler, ParseExpectOrigin},
};

// Compares the exact name, case included. nullptr lets ParseLines report an unknown directive.
const DirectiveHandler* FindDirective(const std::string& name) {
  for (const DirectiveHandler& h : kDirectives)
    if (name == h.name) return &h;
  return nullptr;
}
}  // namespace

namespace {
// Handles one file's text, the case's own or an included one. Lines are split first so that a
// block can be collected by looking ahead. Blank lines and lines starting with # are skipped
// between directives, but inside a block they are passed on and the handler decides.
bool ParseLines(Parser& p, const std::string& text, Scenario& sc) {
  std::vector<std::string> lines;
  {
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
      // getline cuts at the newline only, so a CRLF file would otherwise leave a '\r' at the end
      // of every block line.
      if (!l.empty() && l.back() == '\r') l.pop_back();
      lines.push_back(l);
    }
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    p.lineNo = static_cast<int>(i + 1);
    std::string line = Trim(lines[i]);
    if (line.empty() || line[0] == '#') continue;

    // A block: the directive ends with <<TAG.
    std::vector<std::string> blockLines;
    bool hasBlock = false;
    {
      std::size_t mark = line.rfind("<<");
      if (mark != std::string::npos && mark + 2 < line.size() &&
          line.find_first_of(" \t", mark) == std::string::npos && (mark == 0 || line[mark - 1] == ' ')) {
        std::string tag = line.substr(mark + 2);
        line = Trim(line.substr(0, mark));
        hasBlock = true;
        std::size_t j = i + 1;
        for (; j < lines.size(); ++j) {
          std::string l = lines[j];
          // The closing tag may be indented, but nothing else may stand on its line. The block's
          // own lines are kept untrimmed.
          if (Trim(l) == tag) break;
          blockLines.push_back(l);
        }
        if (j == lines.size()) return p.Fail("block <<" + tag + " has no closing line " + tag);
        // Moves to the closing line, and the loop's ++i then goes on behind it. lineNo was set
        // before and still names the directive.
        i = j;
      }
    }
    const int directiveLine = p.lineNo;
    // d points to line and blockLines, which belong to this round of the loop.
    Directive d{p, sc, line, Words(line), hasBlock ? &blockLines : nullptr};
    bool ok = false;
    const DirectiveHandler* h = FindDirective(d.w[0]);
    if (!h) ok = p.Fail("unknown directive '" + d.w[0] + "'");
    else if (h->blocks == Blocks::kNone && d.block) ok = p.Fail(d.w[0] + " takes no block");
    else ok = h->parse(d);
    if (!ok) return false;
    // A handler may have moved lineNo, so it is put back after each directive.
    p.lineNo = directiveLine;
  }
  return true;
}
}  // namespace

// Returns true only for a scenario that also passes the checks across directives. sc is reset
// first, so nothing from an earlier use remains; after a failure it holds what was read up to that
// point. path is used for messages, for the name and as the base of relative includes, but is not
// opened here.
bool ParseScenarioText(const std::string& text, const std::string& path, Scenario& sc, std::string& error) {
  Parser p;
  p.path = path;
  sc = Scenario();
  sc.path = path;
  {
    std::size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t dot = base.rfind('.');
    // Only the last extension goes: cases/slow.link.txt gives the name slow.link.
    sc.name = dot == std::string::npos ? base : base.substr(0, dot);
  }
  if (!ParseLines(p, text, sc)) {
    error = p.error;
    return false;
  }
  p.lineNo = 0;
  // The simulator's proxy answers downloads itself: it cannot pass them on to nginx.
  if (sc.originNginx && sc.routeProxy && !sc.proxyTinyproxy)
    return (error = path + ": peers nginx on the proxy route needs tinyproxy as the proxy (peers nginx tinyproxy, "
                           "or routes direct)"), false;
  // These checks concern the scenario as a whole, so their messages carry the path without a line.
  // The comma expression sets error and then yields false.
  if (sc.checkOrigin && !sc.originNginx) return (error = path + ": expect-origin needs peers nginx"), false;
  // A POSIX system has no lock that keeps other programs out of a file.
  if (!sc.lockedFiles.empty() && sc.targetNative)
    return (error = path + ": locked runs on the win32 target only (targets win32)"), false;
  // Runs after all directives, includes among them, so a hostfile may name a file that is declared
  // further down.
  for (const auto& h : sc.hostFiles)
    if (h.fromFile && !sc.FindFile(h.id)) return (error = path + ": hostfile " + h.path + " names unknown file " + h.id), false;
  for (const auto& e : sc.fileExpects)
    if (e.kind == FileExpect::FromId && !sc.FindFile(e.id))
      return (error = path + ": expect-file " + e.path + " names unknown file " + e.id), false;
  return true;
}

// Reads in binary mode, so the parser gets the bytes as they are and handles CRLF itself. If the
// file cannot be opened, out stays untouched.
bool LoadScenario(const std::string& path, Scenario& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return ParseScenarioText(ss.str(), path, out, error);
}

}  // namespace sim

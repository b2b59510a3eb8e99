// Picks single values from reply headers and links, each by plain substring search; the
// fields that frame a download's body, by HTTP's grammar for them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The text from position pos to the end of its line: up to the next CR LF; on the header's last
// line, which ends in a lone CR, up to that CR or the end of the text. Empty when pos is at or
// behind the end.
std::string LineValue(std::string_view header, std::size_t pos);
// The value up to its first CR or LF: for values that go back into request lines.
std::string UpToLineBreak(std::string_view value);
// Value of "Content-Length: " (exact case, one space) up to the next CR; -1 when absent.
std::int64_t ReadContentLength(std::string_view header);
// The value of the first header line named name (compared ignoring case, as HTTP names are),
// blanks after the colon skipped, up to the line's CR or LF; false when no line has that name.
// For the fields that frame a reply; the status line never matches.
bool HeaderField(std::string_view header, std::string_view name, std::string_view* value);
// The values of every header line named name, in the order of the lines, matched as HeaderField
// matches them. A field that occurs on several lines is one list (HTTP reads it so).
std::vector<std::string_view> HeaderFields(std::string_view header, std::string_view name);

// The first line of an HTTP/1.x reply: "HTTP/1." and one digit, one blank, three digits, then a
// blank before the reason text or the end of the line (servers that leave the reason out often
// drop its blank too).
bool IsHttp1StatusLine(std::string_view statusLine);

// How the body of a reply ends, read from its Transfer-Encoding and Content-Length lines (names
// in any case, every line of each). A Transfer-Encoding frames the body when it is the one
// coding "chunked" (any letter case); then any Content-Length is left aside. Any other coding,
// or an empty one, leaves bytes on the wire that are not the body. Content-Length values must be
// plain decimal numbers, and all of them the same number ("42, 42" is 42).
struct BodyFraming {
  bool valid = true;
  bool codingFault = false;  // invalid for its Transfer-Encoding (else for its Content-Length)
  bool chunked = false;
  std::int64_t length = -1;  // the body's length, -1 = none given (chunked, or up to the close)
  std::string fault;         // for an invalid framing: the lines at fault, for the log
};
BodyFraming ReadBodyFraming(std::string_view header);
// How a page's body ends. A page is never refused for how it is framed: a coding "identity"
// changes nothing and is passed over, "chunked" as the one coding left is decoded, one plain
// length (or a list of the same one) ends the page there; any other coding and lengths that
// differ or are no plain numbers leave the page running to the close. Always valid.
BodyFraming ReadPageFraming(std::string_view header);

// Where a download's reply header ends: at its first empty line, whether the lines end in CR LF
// or in a bare LF. Looked for in text from offset from on (the header of earlier blocks may end
// just before it). Gives the offset of the LF that ends the header's last line, npos when no
// empty line is there yet, and in *bodyStart the offset of the byte behind the empty line.
std::size_t FindHeaderEnd(std::string_view text, std::size_t from, std::size_t* bodyStart);

// A download's reply header read line by line: each line ends at its LF, a CR right before
// that LF belongs to the line end, and a line that begins with a blank or tab continues the
// field above it, joined by one space. Every field line needs its colon behind a name, and no
// line may hold a CR of its own; otherwise the header is invalid and fault names the line. A
// valid header comes back in the form every field reader here takes: lines joined by CR LF,
// the last one closed by a lone CR.
struct FieldLines {
  bool valid = true;
  std::string header;
  std::string statusLine;  // the first line without its line end, valid or not
  std::string fault;       // for an invalid header: the log line that says which line is wrong
};
FieldLines ReadFieldLines(std::string_view raw);

// The head of a reply as its blocks come, up to the first byte of its body: the header text
// (collected in the string the caller keeps, so that a head cut short stays all that came), the
// end found across block boundaries, interim replies (100 Continue, 102, 103) passed over, and
// the status line read. A page's head ends at CR LF CR LF and keeps the CR of its last line; a
// download's ends at its first empty line and is read line by line (ReadFieldLines). A block's
// text ends at its first zero byte.
class HeadReader {
 public:
  enum class Step {
    kMore,     // the head goes on in the next block
    kTooLong,  // the heads so far have passed the limit: this one never ends
    kDone,     // the head is complete: its status below, the body behind it
  };
  // Heads, interim ones counted, may bring this many bytes.
  static constexpr std::size_t kLimit = 262144;

  explicit HeadReader(bool download) : download_(download) {}
  // n bytes at block into header. With kDone, *bodyAt is the offset in the block of the first
  // byte behind the head (n when none came with it) and the header holds the final head.
  Step Take(std::string& header, const char* block, std::size_t n, std::size_t* bodyAt);

  // After kDone: the status line without its line end, its three digits after the first blank,
  // whether it is an HTTP/1.x line, and for a download whose field lines are broken the log
  // line that says so (the header then stays as it came).
  const std::string& statusLine() const { return statusLine_; }
  std::int16_t statusCode() const { return statusCode_; }
  bool http1() const { return http1_; }
  const std::string& fieldFault() const { return fieldFault_; }

 private:
  bool download_;
  // The end of the header so far joins the next block directly (no zero byte cut it short).
  bool tailJoins_ = true;
  std::size_t interimBytes_ = 0;  // bytes of the interim heads passed over
  std::string statusLine_;
  std::int16_t statusCode_ = 0;
  bool http1_ = false;
  std::string fieldFault_;
};

// The reply says that the server closes the connection after it.
bool ClosesConnection(std::string_view header);
// Status codes whose replies carry no body.
bool StatusHasBody(std::int32_t code);
// The full size that the progress display shows: the Content-Range total, else the
// Content-Length value (both names in exact case, as the display has always read them);
// -1 when neither gives one, and for 0.
std::int64_t ReadDisplayTotal(std::string_view header);

// A Content-Range value of a part, "bytes FIRST-LAST/TOTAL" (unit in any letter case, numbers
// in decimal): the part's first and last byte and the size of the whole file. False for
// anything else, for a last byte before the first, and for a total that does not reach past
// the last byte or is not known ("*").
struct ByteRange {
  std::int64_t first = 0, last = 0, total = 0;
};
bool ReadByteRange(std::string_view value, ByteRange* range);
// The whole file's size in the Content-Range value of a range that cannot be served,
// "bytes */TOTAL"; -1 for any other value.
std::int64_t UnsatisfiedRangeTotal(std::string_view value);

// The name of "Content-Disposition: attachment; filename=", quotes removed; empty when absent.
std::string DispositionFileName(std::string_view header);
// File name of a link (filename parameter, else the last segment), decoded; "index.html" when
// the link names none. Empty only when the name decodes to nothing ("%zz.bin"): the download
// then takes the name the server suggests.
std::string UrlFileName(std::string_view link);
// Where the path's "/" is looked for in a link: behind "http://" (7 characters), so the "//"
// of the scheme is passed over.
inline constexpr std::size_t kUrlPathSearchStart = 7;
// The link behind the first "/" at or after kUrlPathSearchStart; the whole link when there is none.
std::string UrlPathPart(std::string_view link);
// Host of a link without user part and port; empty when the link has no "://".
std::string UrlHost(std::string_view link);
// Value of a query parameter (name compared ignoring case), not decoded; empty when absent.
std::string UrlParameter(std::string_view link, std::string_view name);
// "%" and two hex digits become that byte; a bad "%" ends the text there.
std::string UrlDecode(std::string_view s);

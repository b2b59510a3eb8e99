// Shows a transfer's progress through the host's windows: the job's status line, the status bar
// and the progress bar inside the main form, and a percentage picture drawn in place of the
// host's tray icon. Also the message pump that keeps the host responsive while the
// engine waits, the size texts, and the removal of the host's icon before a restart.
//
// The texts and the decision which display changes are built by BuildProgressView without
// touching a window; ProgressReport only carries them out.
#include "hostenv/host_windows.h"

#include <cmath>
#include <limits>
#include <vector>

#include "platform/system.h"
#include "platform/ui.h"
#include "core/globals.h"
#include "core/host.h"
#include "support/text.h"

namespace {

// What we last told the shell about the host's tray icon: its owner window and our picture.
plat::NotifyIconRecord TrayIconRecord = {};

// While the host's main window is missing, the pump searches for it again at most this often:
// a walk over every top-level window at every pump would cost more than the pump itself.
constexpr std::uint64_t kMainWindowSearchMs = 1000;
std::uint64_t LastFruitlessSearchMs = 0;
bool SearchedFruitlessly = false;

bool NotifyShell(std::uint32_t message) {
  TrayIconRecord.size = plat::kNotifyIconRecordSize;
  return plat::NotifyIcon(message, TrayIconRecord);
}

void ReleaseTrayIcon() {
  plat::ReleaseIcon(TrayIconRecord.icon);
  TrayIconRecord.icon = nullptr;
}

// The whole percent of position in total, rounded down. Multiplying before dividing keeps exact
// shares exact (29 of 100 is 29, not 28.999...); a share beyond the 32-bit range is held at its end.
std::int32_t PercentOf(std::int64_t position, std::int64_t total) {
  const double q = std::floor(static_cast<double>(position) * 100.0 / static_cast<double>(total));
  if (q >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (q <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(q);
}

void ShowPercentIcon(std::int32_t percent) {
  // Without the host's tray window no picture could be seen: none is drawn.
  if (!g.HostTrayWindow) return;
  ReleaseTrayIcon();
  TrayIconRecord.icon = MakePercentIcon(percent);
  NotifyShell(plat::kNotifyModify);  // a refusal is ignored; the record keeps the new picture
}

// The exact decimal digits of a whole, finite, non-negative double of any size: its 53-bit
// mantissa doubled once per binary exponent, in base 1e9 pieces, lowest first.
std::string WholeNumberDigits(double whole) {
  int exponent = 0;
  const double fraction = std::frexp(whole, &exponent);
  std::uint64_t mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  exponent -= 53;
  while (exponent < 0) {  // a small whole number: its low bits are zeros
    mantissa >>= 1;
    ++exponent;
  }
  std::vector<std::uint32_t> pieces;
  for (; mantissa > 0; mantissa /= 1000000000) pieces.push_back(static_cast<std::uint32_t>(mantissa % 1000000000));
  for (; exponent > 0; --exponent) {
    std::uint32_t carry = 0;
    for (std::uint32_t& p : pieces) {
      const std::uint32_t doubled = p * 2 + carry;
      carry = doubled >= 1000000000 ? 1 : 0;
      p = doubled - carry * 1000000000;
    }
    if (carry) pieces.push_back(carry);
  }
  if (pieces.empty()) return "0";
  std::string out = text::Decimal(pieces.back());
  for (std::size_t i = pieces.size() - 1; i-- > 0;) {
    const std::string piece = text::Decimal(pieces[i]);
    out.append(9 - piece.size(), '0');
    out += piece;
  }
  return out;
}

}  // namespace

std::string FixedTwoDecimals(float value) {
  const double v = value;  // exact
  if (std::isnan(v)) return "nan";
  const double a = std::fabs(v);
  const bool negative = std::signbit(v);
  if (std::isinf(v)) return negative ? "-inf" : "inf";
  // A float times 100 is exact in a double; beyond 1e18 the hundredths would not fit 64 bits,
  // but there every float is a whole number, written out digit for digit.
  if (a * 100.0 >= 1e18) return (negative ? "-" : "") + WholeNumberDigits(a) + ".00";
  const double scaled = a * 100.0;
  const double whole = std::floor(scaled);
  std::uint64_t hundredths = static_cast<std::uint64_t>(whole);
  if (scaled - whole >= 0.5) ++hundredths;
  std::string out = (negative && hundredths > 0) ? "-" : "";
  out += text::Decimal(static_cast<std::int64_t>(hundredths / 100));
  const unsigned cents = static_cast<unsigned>(hundredths % 100);
  out += '.';
  out += static_cast<char>('0' + cents / 10);
  out += static_cast<char>('0' + cents % 10);
  return out;
}

std::string FormatSize(std::int64_t n) {
  double divisor = 1024.0;
  const char* unit = "kb";
  if (n >= 1073741824) {
    divisor = 1073741824.0;
    unit = "GB";
  } else if (n >= 1048576) {
    divisor = 1048576.0;
    unit = "Mb";
  }
  const float quotient = static_cast<float>(static_cast<double>(n) / divisor);
  return FixedTwoDecimals(quotient) + unit;
}

std::int32_t PercentBarWidth(std::int32_t percent) {
  return static_cast<std::int32_t>(std::trunc(static_cast<double>(percent) * 13.0 / 100.0));
}

void* MakePercentIcon(std::int32_t percent) {
  return plat::MakeBarIcon(text::Decimal(percent) + "%", PercentBarWidth(percent), g.IconBarColor);
}

void FindHostWindows() {
  // The two classes are asked for one after the other: what a window of one class changes does
  // not depend on the windows of the other, so this gives what one walk over all of them gave.
  // When several main forms exist, the last one listed wins.
  const std::vector<plat::WindowHandle> forms = plat::OwnTopLevelWindowsOfClass("TFORM1");
  if (!forms.empty()) {
    g.HostMainWindow = forms.back();
    g.HostStatusBar = plat::FirstChildOfClass(forms.back(), "TStatusBar");
    g.HostProgressBar = plat::FirstChildOfClass(forms.back(), "TProgressBar");
  }
  if (g.HostTrayWindow) return;
  for (plat::WindowHandle w : plat::OwnTopLevelWindowsOfClass("TPUTILWINDOW")) {
    // A window counts as the icon's owner once the shell accepts a change for it. We hand it the
    // host's own program icon, so a stale percentage from a previous run is gone too.
    TrayIconRecord.window = w;
    TrayIconRecord.id = 0;
    TrayIconRecord.flags = plat::kNotifyFlagIcon | plat::kNotifyFlagTip;
    ReleaseTrayIcon();
    TrayIconRecord.icon = plat::ExtractFirstIcon(g.HostDir + g.HostProgramName + ".exe");
    if (NotifyShell(plat::kNotifyModify)) {
      g.HostTrayWindow = w;
      break;
    }
  }
}

void PumpHostMessages() { plat::PumpMessages(); }

bool YieldToHost(bool pump) {
  if (!g.HostMainWindow) {
    const std::uint64_t now = plat::MonotonicMs();
    if (!SearchedFruitlessly || now - LastFruitlessSearchMs >= kMainWindowSearchMs) {
      FindHostWindows();
      SearchedFruitlessly = !g.HostMainWindow;
      LastFruitlessSearchMs = now;
    }
  }
  if (pump) plat::PumpMessages();
  return HostProgStatus() == 0;
}

void TransferStartDisplay(bool bar) {
  if (!g.HostMainWindow || !g.HostTrayWindow) FindHostWindows();
  if (bar) plat::SendProgressRange(g.HostProgressBar, 0, 100);
}

ProgressView BuildProgressView(ProgressState& s, std::int64_t now) {
  ProgressView v;
  v.statusLine = "Скачиваю, " + FormatSize(s.position);
  v.statusBar = "Скачиваю";
  if (s.toFile && !s.fileName.empty()) v.statusBar += " файл " + s.fileName + " ";
  v.statusBar += "... ";

  const bool sized = s.total > 0;
  if (sized) {
    s.percent = PercentOf(s.position, s.total);
    v.statusBar += text::Decimal(s.percent) + "% готово";
  } else {
    // Without a size the bar text is rewritten every block and nothing else moves.
    v.writeStatusBar = true;
    s.lastPercentShown = s.percent;
  }
  const bool grew = s.percent > s.lastPercentShown;
  v.replaceTrayIcon = s.toFile && grew;
  if (sized) {
    v.statusLine += " из " + FormatSize(s.total);
    if (grew) {
      v.setBarPosition = true;
      v.writeStatusBar = true;
      s.lastPercentShown = s.percent;
    }
  }

  v.statusLine += " готово";
  if (s.resumed) v.statusLine += " (докачка)";
  const std::int64_t elapsed = now - s.speedStart;
  if (elapsed >= 1)
    s.speed = static_cast<float>(static_cast<double>(s.bytesThisCall) / 1024.0 / static_cast<double>(elapsed));
  v.statusLine += " (" + FixedTwoDecimals(s.speed) + "kb/s) (-->" + (s.toFile ? "disk)" : "memory)");
  return v;
}

void ProgressReport(ProgressState& state) {
  const ProgressView v = BuildProgressView(state, plat::NowSeconds());
  if (v.replaceTrayIcon) ShowPercentIcon(state.percent);
  if (v.setBarPosition && state.bar) plat::SendProgressPosition(g.HostProgressBar, state.percent);
  if (v.writeStatusBar) plat::SendSetText(g.HostStatusBar, v.statusBar);
  HostSetStatus(v.statusLine);
}

void TransferEndDisplay(bool bar) {
  if (bar) plat::SendProgressPosition(g.HostProgressBar, 0);
  ReleaseTrayIcon();  // the shell holds its own copy; the last percentage stays on show
  plat::EndBarIcons();
}

bool ProgressDisplay::YieldToCaller(bool pump) { return YieldToHost(pump); }

void ProgressDisplay::HandleMessages() { PumpHostMessages(); }

void ProgressDisplay::Status(const std::string& text) { HostSetStatus(text); }

void ProgressDisplay::Progress(const TransferProgress& progress) {
  switch (progress.stage) {
    case TransferProgress::Stage::kStarted:
      state_ = ProgressState();
      // A page moves no progress bar: only a download's progress is worth the host's messages.
      TransferStartDisplay(progress.toFile);
      return;
    case TransferProgress::Stage::kEnded: TransferEndDisplay(progress.toFile); return;
    case TransferProgress::Stage::kMoved: break;
  }
  state_.position = progress.position;
  state_.bytesThisCall = progress.bytesThisCall;
  state_.total = progress.total;
  state_.toFile = progress.toFile;
  state_.bar = progress.toFile;
  state_.fileName = progress.fileName;
  state_.resumed = progress.resumed;
  state_.speedStart = progress.speedStart;
  ProgressReport(state_);
}

void DeleteHostTrayIcon() {
  TrayIconRecord.window = g.HostTrayWindow;
  TrayIconRecord.id = 0;
  NotifyShell(plat::kNotifyDelete);
}

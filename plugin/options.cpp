// PlgGetOptions: the WaitTime option through the host's options form.
#include "plugin/exports.h"
#include "core/globals.h"
#include "core/guard.h"
#include "core/host.h"
#include "support/text.h"

std::string OptionsFormText(const std::string& currentValue) {
  return "type=form|width=250|height=145|caption= Настройки плагина QOR\n"
         "type=edit|left=170|top=7|width=50|height=21|name=WaitTime|value=" +
         currentValue +
         "\n"
         "type=label|left=9|top=11|width=45|height=13|value=Время ожидания (в секундах!):\n"
         "type=label|left=9|top=31|width=64|height=13|value=0 - не ждать никогда\n"
         "type=label|left=9|top=50|width=69|height=13|value=1 - ждать всегда\n"
         "type=label|left=10|top=69|width=126|height=13|value=>1 - ждать, если время <N";
}

namespace {

void RunOptionsForm() {
  HostGetOption("QOR", "WaitTime", "300");
  const std::string form = OptionsFormText(g.OptionValue);

  HostSimpleOptions(form);
  if (g.OptionValue.empty()) return;

  const std::string& reply = g.OptionValue;
  std::size_t p = text::Find(reply, "=");
  std::size_t q = p ? text::Find(reply, "\n", static_cast<std::int64_t>(p)) : 0;
  if (p != 0 && q != 0) {
    std::string value = text::Take(reply, static_cast<std::int64_t>(p) + 1,
                                   static_cast<std::int64_t>(q) - static_cast<std::int64_t>(p) - 1);
    HostSetOption("QOR", "WaitTime", value);
  }
}

}  // namespace

QOR_EXPORT std::int32_t QOR_API PlgGetOptions() {
  Guarded("PlgGetOptions", [] {
    RunOptionsForm();
    return 0;
  });
  return 0;
}

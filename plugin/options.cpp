// PlgGetOptions: the WaitTime option through the host's options form.
#include "plugin/exports.h"
#include "core/guard.h"
#include "core/host.h"
#include "support/text.h"

namespace {

// The options form description with the option's current value in the edit field.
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

void RunOptionsForm() {
  const std::string form = OptionsFormText(HostOption("QOR", "WaitTime", "300"));

  const std::string reply = HostSimpleOptions(form);
  if (reply.empty()) return;

  // The value of the form's one field: between its "=" and the line's end.
  const std::size_t p = reply.find('=');
  const std::size_t q = p == std::string::npos ? std::string::npos : reply.find('\n', p);
  if (q != std::string::npos) HostSetOption("QOR", "WaitTime", reply.substr(p + 1, q - p - 1));
}

}  // namespace

QOR_EXPORT std::int32_t QOR_API PlgGetOptions() {
  Guarded("PlgGetOptions", [] {
    RunOptionsForm();
    return 0;
  });
  return 0;
}

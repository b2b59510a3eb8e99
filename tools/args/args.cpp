// The tools' command-line parser.
#include "tools/args/args.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <utility>

namespace cli {

Parser::Parser(std::string program, std::string synopsis)
    : program_(std::move(program)), synopsis_(std::move(synopsis)) {}

void Parser::Switch(const std::string& name, const std::string& help, std::function<void()> onSet) {
  options_.push_back({name, "", help, false, std::move(onSet), nullptr});
}

void Parser::Switch(const std::string& name, const std::string& help, bool* target) {
  Switch(name, help, [target] { *target = true; });
}

void Parser::Value(const std::string& name, const std::string& metavar, const std::string& help, ValueFn onValue) {
  options_.push_back({name, metavar, help, true, nullptr, std::move(onValue)});
}

void Parser::Value(const std::string& name, const std::string& metavar, const std::string& help,
                   std::string* target) {
  Value(name, metavar, help, [target](const std::string& v, std::string&) {
    *target = v;
    return true;
  });
}

const Parser::Option* Parser::Find(const std::string& name) const {
  for (const auto& o : options_)
    if (o.name == name) return &o;
  return nullptr;
}

Parser::Outcome Parser::Parse(int argc, const char* const* argv, std::vector<std::string>& positionals,
                              std::string& error) const {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return Parse(args, positionals, error);
}

Parser::Outcome Parser::Parse(const std::vector<std::string>& args, std::vector<std::string>& positionals,
                              std::string& error) const {
  positionals.clear();
  bool flagsOver = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (flagsOver || a.size() < 2 || a[0] != '-') {
      positionals.push_back(a);
      continue;
    }
    if (a == "--") {
      flagsOver = true;
      continue;
    }
    if (a == "--help" || a == "-h") return Outcome::Help;
    std::string name = a, value;
    bool inlineValue = false;
    const std::size_t eq = a.find('=');
    if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inlineValue = true;
    }
    const Option* o = Find(name);
    if (!o) {
      error = "unknown flag " + name;
      return Outcome::Error;
    }
    if (!o->takesValue) {
      if (inlineValue) {
        error = name + " takes no value";
        return Outcome::Error;
      }
      o->onSet();
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        error = name + " needs a value (" + o->metavar + ")";
        return Outcome::Error;
      }
      value = args[++i];
    }
    std::string why;
    if (!o->onValue(value, why)) {
      error = name + " " + value + ": " + (why.empty() ? "not a valid value" : why);
      return Outcome::Error;
    }
  }
  return Outcome::Run;
}

std::string Parser::Usage() const {
  std::ostringstream out;
  out << synopsis_;
  if (!synopsis_.empty() && synopsis_.back() != '\n') out << '\n';
  if (!options_.empty()) {
    out << "flags:\n";
    std::size_t width = 0;
    std::vector<std::string> heads;
    for (const auto& o : options_) {
      heads.push_back(o.name + (o.takesValue ? " " + o.metavar : ""));
      if (heads.back().size() > width) width = heads.back().size();
    }
    heads.emplace_back("--help");
    for (std::size_t i = 0; i < heads.size(); ++i) {
      // A help text of several lines continues in the help column.
      std::string help = i < options_.size() ? options_[i].help : "this text";
      for (std::size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
        help.insert(at + 1, std::string(width + 4, ' '));
      out << "  " << heads[i] << std::string(width + 2 - heads[i].size(), ' ') << help << '\n';
    }
  }
  out << epilog_;
  if (!epilog_.empty() && epilog_.back() != '\n') out << '\n';
  return out.str();
}

int Parser::ParseOrExit(int argc, const char* const* argv, std::vector<std::string>& positionals) const {
  std::string error;
  switch (Parse(argc, argv, positionals, error)) {
    case Outcome::Help:
      std::cout << Usage() << std::flush;
      return 0;
    case Outcome::Error:
      std::cerr << program_ << ": " << error << "\n" << program_ << " --help shows the usage\n";
      return 2;
    case Outcome::Run:
      break;
  }
  return -1;
}

bool ReadLong(const std::string& text, long& out) {
  if (text.empty() || text.find_first_of(" \t\r\n") != std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size()) return false;
  out = v;
  return true;
}

bool ReadDouble(const std::string& text, double& out) {
  if (text.empty() || text.find_first_of(" \t\r\n") != std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || v != v) return false;
  out = v;
  return true;
}

Parser::ValueFn StoreLong(long* target, long min) {
  return [target, min](const std::string& v, std::string& error) {
    long n = 0;
    if (!ReadLong(v, n)) {
      error = "not a whole number";
      return false;
    }
    if (n < min) {
      error = "less than " + std::to_string(min);
      return false;
    }
    *target = n;
    return true;
  };
}

Parser::ValueFn StoreDouble(double* target, double min) {
  return [target, min](const std::string& v, std::string& error) {
    double d = 0;
    if (!ReadDouble(v, d)) {
      error = "not a number";
      return false;
    }
    if (d < min) {
      std::ostringstream m;
      m << "less than " << min;
      error = m.str();
      return false;
    }
    *target = d;
    return true;
  };
}

}  // namespace cli

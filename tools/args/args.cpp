// The tools' command-line parser: CLI11 reads the command line; this file sets the rules the
// three tools share (every flag may come anywhere and more than once, handlers run in command-line
// order, "--" ends the flags, a switch takes no value) and words every refusal the same way.
#include "tools/args/args.h"

#include <CLI/CLI.hpp>

#include <algorithm>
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

namespace {

// A refusal of a value handler, carried out of CLI11 as it is.
struct Refused {
  std::string message;
};

}  // namespace

Parser::Outcome Parser::Parse(const std::vector<std::string>& args, std::vector<std::string>& positionals,
                              std::string& error) const {
  positionals.clear();
  CLI::App app(synopsis_, program_);
  app.set_help_flag("-h,--help");
  // A path like /work/x is an argument, on Windows too (CLI11 would read it as the flag "work").
  app.allow_windows_style_options(false);
  std::vector<std::string> rest;
  app.add_option("arguments", rest)->allow_extra_args(true);
  for (const Option& o : options_) {
    if (!o.takesValue) {
      // A switch: "--name=..." is refused (CLI11 would take "--name=true").
      app.add_flag_callback(o.name, o.onSet, o.help)->disable_flag_override()->trigger_on_parse();
      continue;
    }
    const Option* option = &o;
    app.add_option_function<std::string>(
           o.name,
           [option](const std::string& value) {
             std::string why;
             if (!option->onValue(value, why))
               throw Refused{option->name + " " + value + ": " + (why.empty() ? "not a valid value" : why)};
           },
           o.help)
        ->type_name(o.metavar)
        // One value per use: a later "--" still ends the flags, not this flag's values.
        ->allow_extra_args(false)
        // Each use is handled when it is read, so repeats and their order count.
        ->trigger_on_parse();
  }

  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return Outcome::Help;
  } catch (const Refused& r) {
    error = r.message;
    return Outcome::Error;
  } catch (const CLI::ExtrasError&) {
    // The arguments CLI11 could not place are flags that no option has.
    const std::vector<std::string> extra = app.remaining();
    std::string name = extra.empty() ? std::string("?") : extra.front();
    if (name.rfind("--", 0) == 0) name = name.substr(0, name.find('='));
    error = "unknown flag " + name;
    return Outcome::Error;
  } catch (const CLI::ParseError& e) {
    // What CLI11 refuses of a known flag, in the words of the other refusals.
    const std::string what = e.what();
    error = what;
    for (const Option& o : options_) {
      const std::string bare = o.name.substr(o.name.find_first_not_of('-'));
      if (what.rfind(o.name + ": ", 0) == 0 && what.find(" missing") != std::string::npos)
        error = o.name + " needs a value (" + o.metavar + ")";
      else if (what.rfind(bare + " was given a disallowed flag override", 0) == 0)
        error = o.name + " takes no value";
    }
    return Outcome::Error;
  }
  positionals = std::move(rest);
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

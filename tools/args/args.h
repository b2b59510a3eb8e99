// The command-line parser of the project's tools (reference host, service simulator,
// end-to-end runner), on CLI11: named flags with or without a value, "--name=value" or
// "--name value", positional arguments in any place, "--" before positionals that start with a
// dash, --help. Every refusal names the argument: an unknown flag, a missing value, a value
// that is no number.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace cli {

class Parser {
 public:
  // program: the name in messages; synopsis: the usage lines printed above the flag list.
  Parser(std::string program, std::string synopsis);

  // A flag without a value.
  void Switch(const std::string& name, const std::string& help, std::function<void()> onSet);
  void Switch(const std::string& name, const std::string& help, bool* target);
  // A flag with a value; onValue answers false with a reason in error to refuse it.
  using ValueFn = std::function<bool(const std::string& value, std::string& error)>;
  void Value(const std::string& name, const std::string& metavar, const std::string& help, ValueFn onValue);
  void Value(const std::string& name, const std::string& metavar, const std::string& help, std::string* target);
  // Text after the flag list (verbs, notes).
  void Epilog(const std::string& text) { epilog_ = text; }

  enum class Outcome { Run, Help, Error };
  // Fills positionals on Run; error holds the message on Error.
  Outcome Parse(int argc, const char* const* argv, std::vector<std::string>& positionals, std::string& error) const;
  // The same for an already split list (without the program name).
  Outcome Parse(const std::vector<std::string>& args, std::vector<std::string>& positionals, std::string& error) const;

  std::string Usage() const;
  const std::string& Program() const { return program_; }

  // Parse, then: --help prints the usage on standard output and gives exit status 0; an error
  // prints "program: error" and a pointer to --help on standard error and gives 2; otherwise
  // -1 (go on).
  int ParseOrExit(int argc, const char* const* argv, std::vector<std::string>& positionals) const;

 private:
  struct Option {
    std::string name, metavar, help;
    bool takesValue;
    std::function<void()> onSet;
    ValueFn onValue;
  };
  const Option* Find(const std::string& name) const;

  std::string program_, synopsis_, epilog_;
  std::vector<Option> options_;
};

// Strict number readers for flag values: the whole text must be the number.
bool ReadLong(const std::string& text, long& out);
bool ReadDouble(const std::string& text, double& out);
// Value handlers that store a number, refusing text that is not one (or below min).
Parser::ValueFn StoreLong(long* target, long min = -2147483647L - 1);
Parser::ValueFn StoreDouble(double* target, double min = -1e308);

}  // namespace cli

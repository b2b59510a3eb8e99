// The tools' command-line parser (on CLI11): flags with and without values, positionals,
// repeats, refusals.
#include "tools/args/args.h"

#include <gtest/gtest.h>

namespace {

// Each test binds a parser to a Parsed, runs argument lists through Parse and checks the outcome
// along with the stored values, the positionals or the error text. MakeParser registers one flag
// of each sort: a switch, a text, a whole number and a real number with lower limits, and a
// handler that collects repeats. The parser writes through pointers and a reference into the
// Parsed, so that object has to outlive it.
struct Parsed {
  bool debug = false;
  std::string log;
  long count = -1;
  double scale = 1;
  std::vector<std::string> seen;  // values of the repeatable flag, in order
};

cli::Parser MakeParser(Parsed& p) {
  cli::Parser args("tool", "usage: tool [flags] A B\n");
  args.Switch("--debug", "debug", &p.debug);
  args.Value("--log", "FILE", "log", &p.log);
  // The last argument is the least value accepted, so 1 passes and 0 is refused. Parsed starts
  // count at -1, which the flag itself cannot store, so an untouched field shows.
  args.Value("--count", "N", "count", cli::StoreLong(&p.count, 1));
  args.Value("--scale", "F", "scale", cli::StoreDouble(&p.scale, 0));
  // Appends where the other flags overwrite, which makes both the number and the order of the uses
  // visible.
  args.Value("--add", "X", "repeatable\nsecond line", [&p](const std::string& v, std::string&) {
    p.seen.push_back(v);
    return true;
  });
  return args;
}

TEST(Args, ReadsFlagsAndPositionalsInAnyOrder) {
  Parsed p;
  auto args = MakeParser(p);
  std::vector<std::string> rest;
  std::string error;
  // Values come both as the next argument and after "=". The "--" is itself dropped and turns what
  // follows into positionals, so --not-a-flag ends up in rest; "/c" and a lone "-" are positionals
  // too.
  ASSERT_EQ(args.Parse({"a", "--debug", "--log", "x.log", "b", "--count=3", "--scale", "0.25", "--add", "1",
                        "--add=2", "/c", "--", "--not-a-flag", "-"},
                       rest, error),
            cli::Parser::Outcome::Run)
      << error;
  EXPECT_TRUE(p.debug);
  EXPECT_EQ(p.log, "x.log");
  EXPECT_EQ(p.count, 3);
  EXPECT_DOUBLE_EQ(p.scale, 0.25);
  EXPECT_EQ(p.seen, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(rest, (std::vector<std::string>{"a", "b", "/c", "--not-a-flag", "-"}));
}

TEST(Args, ALaterUseWinsAndHandlersRunInOrder) {
  Parsed p;
  auto args = MakeParser(p);
  std::vector<std::string> rest;
  std::string error;
  // The "--" here follows --add, so it is taken as that flag's value and does not end the flags.
  // In the same way --log takes "--debug", which leaves the switch off.
  ASSERT_EQ(args.Parse({"--count", "3", "--add", "x", "--log", "--debug", "--count=4", "--add", "--", "y"}, rest,
                       error),
            cli::Parser::Outcome::Run)
      << error;
  EXPECT_EQ(p.count, 4);
  // A value may look like a flag: it belongs to the flag before it.
  EXPECT_EQ(p.log, "--debug");
  EXPECT_FALSE(p.debug);
  EXPECT_EQ(p.seen, (std::vector<std::string>{"x", "--"}));
  EXPECT_EQ(rest, (std::vector<std::string>{"y"}));
}

TEST(Args, RefusesWithTheArgumentNamed) {
  // The message has to match in full. An empty argument after --count reaches the number check and
  // is called not a whole number, while "--log=" counts as a missing value. In the row with
  // --debug and --count 2, valid flags come first and the unknown one is still refused.
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--bogus", "a"}, "unknown flag --bogus"},
      {{"a", "--bogus=1"}, "unknown flag --bogus"},
      {{"-x"}, "unknown flag -x"},
      {{"a", "--log"}, "--log needs a value (FILE)"},
      {{"--log="}, "--log needs a value (FILE)"},
      {{"--debug=1"}, "--debug takes no value"},
      {{"--debug=0"}, "--debug takes no value"},
      {{"--debug", "--count", "2", "--bogus"}, "unknown flag --bogus"},
      {{"--count", "abc"}, "--count abc: not a whole number"},
      {{"--count", "3x"}, "--count 3x: not a whole number"},
      {{"--count", ""}, "--count : not a whole number"},
      {{"--count", "0"}, "--count 0: less than 1"},
      {{"--scale", "fast"}, "--scale fast: not a number"},
      {{"--scale", "-1"}, "--scale -1: less than 0"},
  };
  // A new Parsed and parser for each row, so nothing stored by one refused list reaches the next.
  for (const auto& c : cases) {
    Parsed p;
    auto args = MakeParser(p);
    std::vector<std::string> rest;
    std::string error;
    EXPECT_EQ(args.Parse(c.args, rest, error), cli::Parser::Outcome::Error) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(Args, HelpWinsAndTheUsageListsEveryFlag) {
  Parsed p;
  auto args = MakeParser(p);
  std::vector<std::string> rest;
  std::string error;
  // --help wins over an unknown flag wherever it stands; a value is handled when it is read, so
  // a refused one before --help is refused.
  EXPECT_EQ(args.Parse({"a", "--bogus", "--help"}, rest, error), cli::Parser::Outcome::Help);
  EXPECT_EQ(args.Parse({"a", "--help", "--bogus"}, rest, error), cli::Parser::Outcome::Help);
  EXPECT_EQ(args.Parse({"--count", "x", "-h"}, rest, error), cli::Parser::Outcome::Error);
  EXPECT_EQ(error, "--count x: not a whole number");
  // The same parser has just refused a list, and that must not affect this call.
  EXPECT_EQ(args.Parse({"-h"}, rest, error), cli::Parser::Outcome::Help);
  const std::string usage = args.Usage();
  // rfind with position 0 matches only at the start, so this checks a prefix.
  EXPECT_EQ(usage.rfind("usage: tool [flags] A B\nflags:\n", 0), 0u) << usage;
  // Help text starts at column 14: two blanks, the ten characters of "--log FILE", the longest
  // entry looked for here, and two more. A second help line is indented to the same column.
  EXPECT_NE(usage.find("  --add X     repeatable\n              second line\n"), std::string::npos) << usage;
  // The blank after each name and value makes sure that the whole entry is matched, not the
  // beginning of a longer one.
  for (const char* f : {"--debug ", "--log FILE ", "--count N ", "--scale F ", "--add X ", "--help "})
    EXPECT_NE(usage.find(std::string("  ") + f), std::string::npos) << f << "\n" << usage;
}

}  // namespace

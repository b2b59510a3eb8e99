// The reference host's scheduler, for the one event that plugins configure: when a link is
// queried (AddQuery), every active entry of the host's settings file with that event and the
// action "run a program" runs, with %saveto% replaced by the link's save folder from the host's
// link list and the host folder as current folder, before the query returns.
#pragma once
#include <string>
#include <vector>

namespace refhost {

// How the host reads an entry's action parameter: the whole value stands in one pair of double
// quotes, and inside them "|" separates the fields, of which the first is the command line of
// the program to run. The command with %saveto% replaced by saveTo; empty when the value is not
// enclosed in a pair of double quotes: such a value is not run, and no quote is supplied to
// mend it.
std::string CommandOfAction(const std::string& action, const std::string& saveTo);
// The commands that the scheduler runs for a link, one per matching entry (CommandOfAction;
// an empty one stands for an entry that cannot be run). None when the scheduler is off or the
// settings file is missing. programName: the host's executable name, its extension taken off.
std::vector<std::string> ScheduledCommandsForQuery(const std::string& hostDir, const std::string& programName,
                                                   const std::string& link);
// Runs the commands for the link (each started as a program and waited for); one line
// on standard output per command unless quiet.
void RunSchedulerForQuery(const std::string& hostDir, const std::string& link, bool quiet);

// Arguments for a start without any (as a restart starts the host): the lines of the file
// <program name>.args next to the program, empty lines skipped; none when there is no file.
std::vector<std::string> StartArguments();

// OS pieces: the program's own file name without extension, and a command line started as a
// program in a folder (the system runs a script through its command interpreter), waited
// for; false when it could not be run (natively always: the scripts are the command
// interpreter's).
std::string OwnProgramName();
std::string OwnFolder();
bool RunCommandAndWait(const std::string& command, const std::string& folder);

}  // namespace refhost

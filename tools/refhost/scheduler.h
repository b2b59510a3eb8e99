// The reference host's scheduler, for the one event that plugins configure: when a link is
// queried (AddQuery), every active entry of the host's settings file with that event and the
// action "run a program" runs, with %saveto% replaced by the link's save folder from the host's
// link list and the host folder as current folder, before the query returns.
#pragma once
#include <string>
#include <vector>

namespace refhost {

// The commands that the scheduler runs for a link: the part of each entry's action parameter
// before its first "|", with %saveto% replaced. Empty when the scheduler is off or the settings
// file is missing. programName is the host's program file name without its extension.
std::vector<std::string> ScheduledCommandsForQuery(const std::string& hostDir, const std::string& programName,
                                                   const std::string& link);
// Runs the commands for the link (through the command interpreter, waiting for each); one line
// on standard output per command unless quiet.
void RunSchedulerForQuery(const std::string& hostDir, const std::string& link, bool quiet);

// Arguments for a start without any (as a restart starts the host): the lines of the file
// <program name>.args next to the program, empty lines skipped; none when there is no file.
std::vector<std::string> StartArguments();

// OS pieces: the program's own file name without extension, and a command run through the
// command interpreter in a folder, waited for; false when it could not be run (natively always:
// the scripts are the command interpreter's).
std::string OwnProgramName();
std::string OwnFolder();
bool RunCommandAndWait(const std::string& command, const std::string& folder);

}  // namespace refhost

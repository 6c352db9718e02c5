// The utility's work, called by main inside its top-level handler: do what the command
// line asks (utility/CommandLine.h). A run obtains the administrator's address, builds the
// alias records and writes them into the Postfix table. Every failure leaves as an
// exception.
//
// Help prints the help text on standard output and version "vantrel VERSION", both status 0
// (1 when the text cannot be written); a usage error prints its complaint, "vantrel: " and
// what is wrong, its hint, if any, and the usage text on standard error, status 1. None of
// these runs anything.
//
// "--check [ADDRESS]" does everything up to the write, the write's own checks included, and
// then, instead of writing, prints the aliases that the write would change
// (DatabaseHelper::checkMap), one a line on standard output, and returns 3, or returns 0
// when there are none.
//
// A run that writes enables the run's log from the moment it knows it will, and records in
// it what it wrote (RunLog.h); main records the failures. Whatever runs Postfix's programs
// runs under the stop policy (StopPolicy.h): a stop noted before the write leaves the table
// as it was, records that, and returns, for main to end vantrel by the signal.
#pragma once

#include "utility/RunLog.h"

namespace tarvo::mail::postfix {

// The exit status: 0, or 3 for a check that found changes (1 when they cannot be printed).
int run(int argc, char* argv[], RunLog& log);

} // namespace tarvo::mail::postfix

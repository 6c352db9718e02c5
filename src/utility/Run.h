// The utility's work, called by main inside its top-level handler: read the first
// argument, obtain the administrator's address, build the alias records and write them
// into the Postfix table. Every failure leaves as an exception.
//
// The first argument may instead be an option: -h/--help prints the usage on standard
// output and -V/--version "vantrel VERSION", both exit 0; any other argument that begins
// with "-", an empty one and a blank one print the usage on standard error and exit 1.
// None of these runs anything.
//
// "--check [ADDRESS]" does everything up to the write, the write's own checks included
// (DatabaseHelper::checkUpdate), and then, instead of writing, prints
// the aliases that the write would change (mapChanges), one a line on standard output, and
// returns 3, or returns 0 when there are none.
//
// A run that writes enables the mail log from the moment it knows it will, and records in
// it the address written and where it came from, and that a stop signal came while postmap
// ran (stopNote); main records the failures.
#pragma once

#include "utility/MailLog.h"

namespace tarvo::mail::postfix {

// The exit status: 0, or 3 for a check that found changes (1 when they cannot be printed).
int run(int argc, char* argv[], MailLog& mailLog);

} // namespace tarvo::mail::postfix

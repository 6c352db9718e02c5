// The utility's work, called by main inside its top-level handler: read the first
// argument, obtain the administrator's address, build the alias records and write them
// into the Postfix table. Every failure leaves as an exception.
//
// The first argument may instead be an option: -h/--help prints the usage on standard
// output and -V/--version "vantrel VERSION", both exit 0; any other argument that begins
// with "-", an empty one and a blank one print the usage on standard error and exit 1.
// None of these runs anything.
#pragma once

namespace tarvo::mail::postfix {

int run(int argc, char* argv[]);

} // namespace tarvo::mail::postfix

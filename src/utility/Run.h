// The utility's work, called by main inside its top-level handler: obtain the
// administrator's address, build the alias records and write them into the Postfix table.
// Every failure leaves as an exception; an empty first argument prints the usage and exits.
#pragma once

namespace tarvo::mail::postfix {

[[noreturn]] void usage();
int run(int argc, char* argv[]);

} // namespace tarvo::mail::postfix

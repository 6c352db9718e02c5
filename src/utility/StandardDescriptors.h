// openClosedStandardDescriptors(): gives each of descriptors 0, 1 and 2 that is closed an
// open "/dev/null" (0 read-only, 1 and 2 write-only), as Postfix's own programs do at start.
//
// Called first thing in main, before anything opens a descriptor: otherwise the next pipe
// or socket would land on 0, 1 or 2, where a report would be written into it or postmap
// would be started without its standard error. Raises tarvo::SystemError "open /dev/null"
// when it cannot be opened, and "fcntl" when a descriptor cannot be asked about.
#pragma once

namespace tarvo::mail::postfix {

void openClosedStandardDescriptors();

} // namespace tarvo::mail::postfix

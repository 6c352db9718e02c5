// What the real-binary tests know about postmap's side of a run: the six alias names in the
// order postmap receives them, the records vantrel feeds for an address and the table they
// make, a recording stand-in for postmap and what it recorded, and the table as the real
// postmap lists it.
// tableContents() adds a test failure when the table cannot be listed.
#pragma once

#include "support/Sandbox.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// The six system aliases, in the order postmap receives them.
const std::vector<std::string>& aliasNames();
// What postmap reads when all six aliases point at this address: "alias address\n" each.
std::string aliasRecords(const std::string& address);
// The table that holds the six aliases, all pointing at this address, and nothing else.
std::map<std::string, std::string> allAliasesTo(const std::string& address);

// A stand-in for postmap that records its arguments, one a line with $0 first, into
// scratch()/arguments and everything it reads into scratch()/input, and exits 0.
std::string recordingPostmap(const Sandbox& sandbox);
// Lines of shell that print, as "postconf -x NAME..." does, each setting asked for, as a
// host that reads its local aliases from the table alone has it, for a stand-in postconf.
std::string standInSettings();

// What the recording stand-in was given; nothing when it never ran.
std::optional<std::vector<std::string>> recordedArguments(const Sandbox& sandbox);
std::optional<std::string> recordedInput(const Sandbox& sandbox);

// Every key and value of the sandbox's table, as the real postmap lists them.
std::map<std::string, std::string> tableContents(const Sandbox& sandbox);

} // namespace testing_support

// What this build gives the tests: the programs they start and the test database's
// password. Generated from Built.cpp.in by tests/CMakeLists.txt, so that no path stands on a
// compiler's command line.
#pragma once

namespace testing_support::built {

// The vantrel under test: this build's, or the installed one (VANTREL_TEST_BINARY).
extern const char vantrel[];
// The version it must print, from the project rather than from the program's own header.
extern const char projectVersion[];

// The probes (vantrel_probe): tiny programs that tests start to see what a child gets.
extern const char descriptorProbe[];
extern const char chainProbe[];
extern const char diagProbe[];

// What starts every run in a Sandbox: the private namespace, its binds and its /dev.
extern const char enterSandbox[];

// The script that installs, starts and stops a test database server (tests/db).
extern const char databaseServerScript[];
// The administrator's password on the test database servers: 99 characters, the most that
// the credentials file's first line holds.
extern const char databasePassword[];

} // namespace testing_support::built

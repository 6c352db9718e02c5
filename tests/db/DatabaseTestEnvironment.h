// The setting of the in-process database tests. The program runs in a mount namespace of
// its own with an empty tmpfs over the credentials directory, so that the tests write the
// credentials file at its fixed path without touching the machine's; and the client
// library finds the test server through MYSQL_UNIX_PORT. A test program built with
// DatabaseTestEnvironment.cpp gets both before its first test.
#pragma once

#include <string>

namespace testing_support {

// Replaces the credentials file; refuses unless the private tmpfs is in place.
void writeCredentials(const std::string& contents);
// Puts a directory in the credentials file's place.
void makeCredentialsDirectory();
// Puts a FIFO without a writer in the credentials file's place: reading it would wait.
void makeCredentialsFifo();
void removeCredentials();

} // namespace testing_support

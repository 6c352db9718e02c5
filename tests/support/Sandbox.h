// A private view of vantrel's fixed paths for one test: the real binary runs in its own
// mount namespace, with a temporary directory bound over the table directory and one over
// the credentials directory, optionally scripted stand-ins bound over postmap, postconf and getent
// and Postfix settings of the test's own bound over /etc/postfix/main.cf, and a /dev of its
// own (an overlay) whose /dev/log is the test's log socket or nothing at all. Nothing of the
// machine's own Postfix, credentials or log is touched.
#pragma once

#include "support/Command.h"
#include "support/ScratchDirectory.h"

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

class Sandbox {
public:
    Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // Where the table lands: the files postmap writes for the fixed table name.
    const std::string& tableDirectory() const { return m_table; }
    std::string tableName() const;
    // A scratch directory for the test's own files (stand-in records and the like).
    const std::string& scratch() const { return m_scratch; }

    // Contents of the credentials file; without a call, there is no credentials file.
    void setCredentials(const std::string& contents, unsigned mode = 0600);
    // A shell script that replaces /usr/sbin/postmap for the runs of this sandbox.
    void setPostmap(const std::string& script);
    // The same for /usr/sbin/postconf, and for /usr/bin/getent.
    void setPostconf(const std::string& script);
    void setGetent(const std::string& script);
    // The contents of /etc/postfix/main.cf for the runs of this sandbox, which the real
    // postconf and postmap read; without a call, those of a host that reads its local
    // aliases from the table alone (defaultPostfixSettings()).
    void setPostfixSettings(const std::string& mainCf);
    static std::string defaultPostfixSettings();
    // A socket of the test's own (LogSocket) at /dev/log for the runs of this sandbox;
    // without a call there is no /dev/log.
    void setLogSocket(const std::string& path) { m_logSocket = path; }

    // Runs the real vantrel inside the namespace with these arguments.
    CommandResult run(const std::vector<std::string>& args,
                      const std::vector<std::string>& extraEnv = {}) const;
    // Runs any command inside the namespace.
    CommandResult runInside(const std::vector<std::string>& argv,
                            const std::vector<std::string>& extraEnv = {}) const;
    // Starts the real vantrel as run() does, without waiting: its pid is vantrel's once
    // the namespace is set up (the commands before it end in exec).
    StartedCommand start(const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv = {}) const;

    // The value stored for an alias, asked of the real postmap; empty when there is none.
    std::string lookup(const std::string& alias) const;

private:
    ScratchDirectory m_directory;
    std::string m_root;
    std::string m_table;
    std::string m_credentials;
    std::string m_scratch;
    std::string m_logSocket;
    // Files bound over the machine's own: the test's, and where it goes.
    std::vector<std::pair<std::string, std::string>> m_overlays;

    void overlay(const std::string& file, const std::string& target);
    StartedCommand startInside(const std::vector<std::string>& argv,
                               const std::vector<std::string>& extraEnv) const;
};

} // namespace testing_support

// What vantrel reads of Postfix's own settings, against the real postconf and postmap: a
// configuration of the test's own in a scratch directory, named by MAIL_CONFIG, as a caller
// would name it. Where an alias comes back into the table, and which maps Postfix asks before
// it.
#include "Configuration.h"
#include "address/AddressCheck.h"
#include "error/PostfixError.h"
#include "postfix/LocalDomains.h"
#include "postfix/Postconf.h"
#include "postfix/Recipients.h"
#include "postfix/TableReaders.h"
#include "support/AddressRefusal.h"
#include "support/Command.h"
#include "support/Postmap.h"
#include "support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace tarvo::mail::postfix;
using testing_support::runCommand;
using testing_support::ScratchDirectory;

// The table vantrel writes.
std::string table() {
    return tarvo::config::aliasTable;
}

// A Postfix configuration directory of the test's own, for the Postfix programs that
// vantrel starts (they inherit MAIL_CONFIG), with the files its settings name.
class PostfixConfiguration : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("MAIL_CONFIG", m_directory.path().c_str(), 1);
        settings("");
    }
    void TearDown() override { unsetenv("MAIL_CONFIG"); }

    std::string path(const std::string& name) const { return m_directory.file(name); }

    void write(const std::string& name, const std::string& contents) const {
        std::ofstream(path(name)) << contents;
    }
    // main.cf: these settings, $dir standing for the directory.
    void settings(std::string text) const {
        for (std::size_t at; (at = text.find("$dir")) != std::string::npos;)
            text.replace(at, 4, m_directory.path());
        write("main.cf", "compatibility_level = 3.6\nmyhostname = vm.test\n" + text);
        testing_support::backdate(path("main.cf"));
    }
    // A hash: map made of "key value" lines.
    std::string map(const std::string& name, const std::string& lines) const {
        write(name, lines);
        std::string map = "hash:" + path(name);
        EXPECT_TRUE(runCommand({tarvo::config::postmapPath, map}).exitedWith(0));
        return map;
    }

private:
    ScratchDirectory m_directory;
};

TEST_F(PostfixConfiguration, SettingsAreReadOnceWithTheirNamesExpanded) {
    settings("mydestination = localhost, $myhostname\nrecipient_delimiter = +\n");
    PostfixSettings read;
    EXPECT_EQ("localhost, vm.test", read.value("mydestination"));
    EXPECT_EQ("+", read.value("recipient_delimiter"));
    EXPECT_EQ("", read.value("virtual_alias_maps"));
    // Read once: a changed main.cf is not read again.
    settings("mydestination = other.test\n");
    EXPECT_EQ("localhost, vm.test", read.value("mydestination"));
    EXPECT_THROW(read.value("myhostname"), std::logic_error);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c:d"}), listOf(" a,b\tc:d ,"));
    // A setting's list is split at fewer separators than an address list.
    EXPECT_EQ((std::vector<std::string>{"a\vb", "c"}), listOf("a\vb\r\nc"));
}

TEST_F(PostfixConfiguration, SettingsThatCannotBeReadAreReportedWithPostconfsWords) {
    std::remove(path("main.cf").c_str());
    PostfixSettings read;
    try {
        read.value("mydestination");
        ADD_FAILURE() << "read without a main.cf";
    } catch (const PostfixConfigurationError& e) {
        // postconf names itself as it was started, by its path.
        const std::string fatal = "postconf: fatal: open " + path("main.cf") + ": ";
        EXPECT_NE(std::string::npos, std::string(e.what()).find(fatal)) << e.what();
        EXPECT_NE(std::string::npos, e.cause().find(fatal)) << e.cause();
    }
}

TEST_F(PostfixConfiguration, LocalDomainsAreThoseOfTheSettingsThatReadTheTable) {
    write("domains", "# listed in a file\nfile.test, .sub.test\n");
    const std::string domainTable = map("domain-table", "table.test OK\n");
    const std::string common = "myorigin = origin.test\n"
                               "mydestination = localhost, $myhostname, $dir/domains, " +
                               domainTable +
                               "\ninet_interfaces = 127.0.0.1, [::1]\n"
                               "proxy_interfaces = 192.0.2.7\ninet_protocols = all\n";
    const std::set<std::string> asked = {"vm.test",     "file.test",   "a.sub.test",
                                         "table.test",  "origin.test", "[127.0.0.1]",
                                         "[192.0.2.7]", "[ipv6:::1]",  "elsewhere.test"};
    std::map<std::string, std::string> byLocal = {
        {"vm.test", "mydestination"},
        {"file.test", "mydestination (" + path("domains") + ")"},
        {"a.sub.test", "mydestination (" + path("domains") + ")"},
        {"table.test", "mydestination (" + domainTable + ")"},
        {"[127.0.0.1]", "inet_interfaces"},
        {"[ipv6:::1]", "inet_interfaces"},
        {"[192.0.2.7]", "proxy_interfaces"}};
    std::map<std::string, std::string> byVirtual = byLocal;
    byVirtual["origin.test"] = "myorigin";
    const std::pair<std::string, std::map<std::string, std::string>> cases[] = {
        {"alias_maps = " + table(), byLocal},
        {"virtual_alias_maps = proxy:" + table(), byVirtual},
        {"alias_maps = hash:/etc/aliases", byVirtual},
    };
    for (const auto& [maps, local] : cases) {
        SCOPED_TRACE(maps);
        settings(common + maps + "\n");
        PostfixSettings read;
        EXPECT_EQ(local, localDomains(table(), read, asked));
    }
}

// Only a regular file that a setting names is read, and nothing waits for one: a FIFO, a
// device or a directory in its place is refused at once, naming the file and the setting.
TEST_F(PostfixConfiguration, AFileThatASettingNamesMustBeARegularOne) {
    ASSERT_EQ(0, mkfifo(path("fifo").c_str(), 0600)) << std::strerror(errno);
    ASSERT_EQ(0, mkdir(path("directory").c_str(), 0700)) << std::strerror(errno);
    const std::pair<std::string, std::string> cases[] = {
        {path("fifo"), "not a regular file"},
        {path("directory"), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {path("missing"), std::strerror(ENOENT)},
    };
    for (const auto& [file, why] : cases) {
        for (const std::string setting : {"mydestination", "myorigin"}) {
            const std::string line = std::string(setting).append(" = ").append(file);
            SCOPED_TRACE(line);
            settings(line + "\n");
            PostfixSettings read;
            try {
                localDomains(table(), read, {"vm.test"});
                ADD_FAILURE() << "read";
            } catch (const PostfixConfigurationError& e) {
                EXPECT_EQ(std::string(file)
                              .append(", which ")
                              .append(setting)
                              .append(" names, cannot be read: ")
                              .append(why),
                          e.what());
            }
        }
    }
}

// The host's addresses, of the protocols that Postfix uses (its loopback ones, here), and
// those of a host name, as the resolver gives them.
TEST_F(PostfixConfiguration, AllInterfacesAreTheHostsAddresses) {
    for (const std::string interfaces : {"all", "localhost"}) {
        SCOPED_TRACE(interfaces);
        settings("inet_interfaces = " + interfaces + "\ninet_protocols = ipv4\n");
        PostfixSettings read;
        const std::map<std::string, std::string> loopback = {{"[127.0.0.1]", "inet_interfaces"}};
        EXPECT_EQ(loopback,
                  localDomains(table(), read, {"[127.0.0.1]", "[192.0.2.255]", "[ipv6:::1]"}));
    }
}

// The refusal of an address whose recipients Postfix's settings are asked about; empty when
// it is kept.
std::string recipientRefusal(const std::string& address) {
    PostfixSettings read;
    try {
        checkRecipients(tarvo::mail::postfix::AliasValue(address).entries(), table(), read);
        return "";
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
}

// Postfix delivers an entry on this host only to a recipient that it knows there, as each
// address class knows its own; virtual_alias_maps comes first, for every recipient, and must
// lead to such a recipient, and not back into the table.
TEST_F(PostfixConfiguration, RecipientsThatPostfixDeliversHereMustBeKnown) {
    using namespace testing_support::refusal;
    const std::string aliasMap = map("aliases", "hostmaster root\nlists-request root\n");
    const std::string virtualMap =
        map("virtual", "info@va.test root\nsales@va.test bob@elsewhere.test\n"
                       "back@va.test postmaster\nhome@va.test Postmaster+x@vm.test\n"
                       "self@va.test self@va.test\ngone@elsewhere.test nosuchuser@vm.test\n"
                       "@catch.test bob@elsewhere.test\n");
    const std::string mailboxMap = map("mailboxes", "box@vmb.test box/\n@any.test any/\n");
    settings("mydestination = localhost, $myhostname\nrecipient_delimiter = +\n"
             "alias_maps = " +
             aliasMap + ", " + table() +
             "\nvirtual_alias_domains = va.test, catch.test\n"
             "virtual_alias_maps = " +
             virtualMap + ", proxy:" + table() +
             "\nvirtual_mailbox_domains = vmb.test, any.test\n"
             "virtual_mailbox_maps = " +
             mailboxMap + "\n");
    const std::string kept[] = {
        "root",
        "ROOT",
        "www-data",
        "root+x@localhost",
        "hostmaster",
        "HostMaster+tag@vm.test",
        "lists-request@vm.test",

        "sales@va.test",
        "anyone@catch.test",
        "box@vmb.test",
        "box+x@vmb.test",
        "who@any.test",
        "admin@example.com",
        "a@[192.0.2.1]",
    };
    for (const std::string& address : kept)
        EXPECT_EQ("", recipientRefusal(address)) << address;
    const std::pair<std::string, std::string> refused[] = {
        {"nosuchuser", unknownLocal},
        {"nosuchuser@localhost", unknownLocal},
        {"a@example.com, nosuchuser+x@VM.test.", unknownLocal},
        {"nobody@va.test", unknownVirtualAlias},
        {"nobody@vmb.test", unknownMailbox},
        {"back@va.test", throughVirtualAliases(virtualMap, "postmaster", forwardingLoop)},
        // Root's alias would lead back to the entry.
        {"info@va.test", throughVirtualAliases(virtualMap, "root", forwardingLoop)},
        {"home@va.test", throughVirtualAliases(virtualMap, "Postmaster+x@vm.test", forwardingLoop)},
        {"self@va.test", throughVirtualAliases(virtualMap, "self@va.test", unknownVirtualAlias)},
        {"gone@elsewhere.test",
         throughVirtualAliases(virtualMap, "nosuchuser@vm.test", unknownLocal)},
    };
    for (const auto& [address, why] : refused) {
        SCOPED_TRACE(address);
        const std::string entry = address.substr(address.rfind(' ') + 1);
        EXPECT_EQ(subject + ofEntry(entry, why), recipientRefusal(address));
    }
}

// Postfix completes a domain without a dot before it decides where mail goes, where
// append_dot_mydomain says so: "vm" is the host's own vm.test.
TEST_F(PostfixConfiguration, ADomainWithoutADotIsJudgedAsPostfixCompletesIt) {
    using namespace testing_support::refusal;
    for (const std::string append : {"yes", "no"}) {
        SCOPED_TRACE(append);
        settings("mydestination = localhost, $myhostname\nappend_dot_mydomain = " + append +
                 "\nalias_maps = " + table() + "\n");
        PostfixSettings read;
        const std::map<std::string, std::string> local =
            append == "yes"
                ? std::map<std::string,
                           std::string>{{"vm", "append_dot_mydomain completes to vm.test, which "
                                               "mydestination"},
                                        {"vm.test", "mydestination"}}
                : std::map<std::string, std::string>{{"vm.test", "mydestination"}};
        EXPECT_EQ(local, localDomains(table(), read, {"vm", "vm.test", "elsewhere"}));
        EXPECT_EQ(append == "yes" ? subject + ofEntry("nosuchuser@vm", unknownLocal) : "",
                  recipientRefusal("nosuchuser@vm"));
    }
}

TEST_F(PostfixConfiguration, ATableThatPostfixDoesNotReadFirstIsNamed) {
    // As newaliases makes them of "root: bob@example.com" and Debian's "postmaster: root".
    const std::string shadowing = map("aliases", "root bob@example.com\npostmaster root\n");
    const std::string harmless = map("debian-aliases", "postmaster root\n");
    const std::string virtualMap = map("virtual", "mailman list@example.com\n");
    struct Case {
        std::string settings;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"alias_maps = hash:/etc/aliases",
         {"neither alias_maps nor virtual_alias_maps names " + table() +
          ": Postfix takes none of its aliases until main.cf names it in one of them"}},
        {"virtual_alias_maps = " + table(), {}},
        {"alias_maps = " + table() + ", " + shadowing, {}},
        {"alias_maps = " + harmless + ", " + table(), {}},
        {"alias_maps = " + shadowing + ", proxy:" + table(),
         {"alias_maps asks " + shadowing + " before " + table() +
          ", and it answers for root (bob@example.com): in main.cf, put the table first in "
          "alias_maps"}},
        {"alias_maps = " + table() + "\nvirtual_alias_maps = " + virtualMap,
         {"virtual_alias_maps names " + virtualMap + ", which Postfix asks before " + table() +
          " in alias_maps, and it answers for mailman (list@example.com): in main.cf, name the "
          "table first in virtual_alias_maps, or take those aliases out of that map"}},
        {"alias_maps = hash:" + path("missing") + ", " + table(),
         {"alias_maps asks hash:" + path("missing") + " before " + table() +
          ", and it could not be asked for them: postmap: fatal: open database " + path("missing") +
          ".db: No such file or directory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        settings(c.settings + "\n");
        PostfixSettings read;
        EXPECT_EQ(c.warnings, readerWarnings(table(), read, testing_support::aliasNames()));
    }
}

} // namespace

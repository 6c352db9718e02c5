// The reasons the address check gives for refusing an entry, and the whole refusal, for
// the tests of the check on its own and of the real binary.
#pragma once

#include <cstddef>
#include <string>

namespace testing_support::refusal {

inline const std::string option = "begins with \"-\", which Postfix refuses as a recipient";
inline const std::string command = "begins with \"|\": Postfix would run it as a command";
inline const std::string file = "begins with \"/\": Postfix would append mail to it as a file";
inline const std::string home =
    "begins with \"~\": Postfix would append mail to a file in a home directory";
inline const std::string include =
    "begins with \":include:\": Postfix would read addresses from a file";
inline const std::string noAddress =
    "is no address: an entry with \"@\" needs exactly one, with text on both sides";

inline std::string syntax(char special) {
    return "contains \"" + std::string(1, special) +
           "\": quoting, escapes, comments, angle brackets and groups are not accepted";
}

// Why an entry would not be delivered as written.
inline const std::string loopBack =
    "names an account whose alias vantrel sets: Postfix would discard or bounce root's mail";
// The same at a domain that a setting of Postfix's makes local.
inline std::string loopBackAt(const std::string& setting) {
    return "names an account whose alias vantrel sets, at a domain that " + setting +
           " makes local: Postfix would discard or bounce root's mail";
}
inline std::string routing(char mark) {
    return "holds \"" + std::string(1, mark) +
           "\" before its domain: Postfix would route it to another recipient";
}
inline std::string bracket(char mark) {
    return "contains \"" + std::string(1, mark) +
           "\" outside an address literal: Postfix would not read the entry as written";
}
inline const std::string badDomain = "has a domain that is neither a host name nor an address "
                                     "literal: Postfix would bounce root's mail as bad syntax";
// A domain that the conversion to its ASCII form (IDNA2003) would turn into another than the
// one IDNA2008 names: both forms, the joiner that IDNA2003 drops, or IDNA2008's refusal.
inline const std::string readDifferently =
    "has a domain that IDNA2003 and IDNA2008 read differently: ";
inline std::string otherName(const std::string& idna2003, const std::string& typed,
                             const std::string& idna2008) {
    return readDifferently + "IDNA2003 gives " + idna2003 + "; the name registered as " + typed +
           " is " + idna2008 + "; give that form";
}
inline std::string droppedJoiner(const std::string& codePoint, const std::string& idna2003) {
    return readDifferently + "IDNA2003 would drop its " + codePoint + " and give " + idna2003 +
           ", and IDNA2008 refuses the character there";
}
inline std::string refusedByIdna2008(const std::string& idna2003, const std::string& typed,
                                     const std::string& why) {
    return readDifferently + "IDNA2003 gives " + idna2003 + ", and IDNA2008 refuses " + typed +
           ": " + why;
}
// An "xn--" label that decodes to no name.
inline std::string noName(const std::string& label) {
    return "has a domain whose label \"" + label +
           "\" is the ASCII form of no name that IDNA2008 allows: no registry gives out such a "
           "name";
}
// A character that no reader sees, or that looks like "@", named as "U+200B ZERO WIDTH SPACE".
inline std::string unseen(const std::string& character) {
    return "contains " + character +
           ", which no reader sees: Postfix would deliver root's mail to another address than "
           "the one shown";
}
inline std::string atLookAlike(const std::string& character) {
    return "contains " + character +
           ", which looks like \"@\" and is not one: Postfix would take the entry for a local "
           "name; type \"@\"";
}
inline std::string longLocalPart(std::size_t bytes) {
    return "has a local part of " + std::to_string(bytes) +
           " bytes, more than the 64 that RFC 5321 allows: mail servers refuse it";
}
// A recipient that Postfix delivers on this host and does not know there, by its address
// class, and one that a virtual alias leads back into the table.
inline const std::string unknownLocal =
    "is delivered on this host, and no local account or alias has this name: Postfix would "
    "bounce root's mail as an unknown user";
inline const std::string unknownVirtualAlias =
    "is at a domain that virtual_alias_domains names, and virtual_alias_maps has no such "
    "address: Postfix would bounce root's mail as an unknown user";
inline const std::string unknownMailbox =
    "is at a domain that virtual_mailbox_domains names, and virtual_mailbox_maps has no such "
    "mailbox: Postfix would bounce root's mail as an unknown user";
inline const std::string forwardingLoop =
    "names an account whose alias vantrel sets: Postfix would bounce root's mail as a mail "
    "forwarding loop";
// Where a map of virtual_alias_maps leads the entry, and why Postfix would not deliver there.
inline std::string throughVirtualAliases(const std::string& map, const std::string& address,
                                         const std::string& why) {
    return "leads through virtual_alias_maps (" + map + ") to \"" + address + "\", which " + why;
}
inline const std::string joinedBefore =
    "begins with \".\": Postfix would join it to the entry before it";
inline const std::string joinedAfter =
    "ends with \".\": Postfix would join it to the entry after it";

// Every refusal begins with the subject, then says why, naming the entry at fault where an
// entry is.
inline const std::string subject = "the administrator's e-mail address ";
inline std::string ofEntry(const std::string& entry, const std::string& why) {
    return "has the entry \"" + entry + "\", which " + why;
}

} // namespace testing_support::refusal

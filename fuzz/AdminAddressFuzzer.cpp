// Takes any bytes as the administrator's address given on the command line (up to the
// first NUL: an argument cannot hold one) and runs it through the check, the domain
// conversion, and the six alias records, formed into the one chunk that postmap gets. The
// check is given Postfix's settings as a host might have them (localDelivery below).
// It asserts only what it can judge without the check's own rules:
// - UTF-8, by glibc's iconv rather than the check's decoder: no address is kept, or
//   converted, that iconv refuses, and none is refused as "not valid UTF-8" that it takes
//   (a control character before the bad bytes may be reported first);
// - a refusal (std::invalid_argument) is one of the documented ones, word for word (with the
//   forms of a domain that IDNA2003 and IDNA2008 read differently), and names an entry or a
//   character that the argument or the converted address holds;
// - a kept address gives postmap exactly six lines in one chunk, each an alias name, one
//   space and the whole converted address;
// - where the check says that Postfix's settings need not be asked (domainsToAsk), they do
//   not change its verdict.
// IdnaError from the conversion and std::bad_alloc are fine. Anything else is a finding.
#include "address/SystemAccounts.h"
#include "error/IdnaError.h"
#include "support/AddressRefusal.h"
#include "utility/AdminAliases.h"
#include "utility/DatabaseHelper.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace refusal = testing_support::refusal;

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

bool iconvCallsItUtf8(const std::string& text) {
    static const iconv_t converter = iconv_open("UTF-32LE", "UTF-8");
    // iconv_open's failure is (iconv_t)-1. NOLINTNEXTLINE(performance-no-int-to-ptr)
    if (converter == reinterpret_cast<iconv_t>(-1))
        finding("iconv_open failed");
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    std::string in = text;
    std::vector<char> out(4 * text.size() + 4);
    char* inPointer = in.data();
    std::size_t inLeft = in.size();
    char* outPointer = out.data();
    std::size_t outLeft = out.size();
    return iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) != static_cast<size_t>(-1);
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The reasons the manual gives for refusing an entry.
bool isDocumentedReason(const std::string& why) {
    const std::string fixed[] = {refusal::option,
                                 refusal::command,
                                 refusal::file,
                                 refusal::home,
                                 refusal::include,
                                 refusal::noAddress,
                                 refusal::loopBack,
                                 refusal::badDomain,
                                 refusal::joinedBefore,
                                 refusal::joinedAfter,
                                 refusal::loopBackAt("mydestination"),
                                 refusal::loopBackAt("inet_interfaces")};
    if (std::find(std::begin(fixed), std::end(fixed), why) != std::end(fixed))
        return true;
    // The domain that the conversion would turn into another, and the label that names none.
    if (startsWith(why, refusal::readDifferently))
        return startsWith(why.substr(refusal::readDifferently.size()), "IDNA2003 gives ") ||
               startsWith(why.substr(refusal::readDifferently.size()), "IDNA2003 would drop its ");
    const std::string label = "has a domain whose label \"";
    if (startsWith(why, label)) {
        const std::string::size_type end = why.find('"', label.size());
        return end != std::string::npos &&
               why == refusal::noName(why.substr(label.size(), end - label.size()));
    }
    // A character named by its code point, and a local part by its length.
    const std::string contains = "contains U+";
    if (startsWith(why, contains)) {
        const std::string character = why.substr(9, why.find(", which ") - 9);
        return why == refusal::unseen(character) || why == refusal::atLookAlike(character);
    }
    const std::string local = "has a local part of ";
    if (startsWith(why, local))
        return why == refusal::longLocalPart(std::strtoul(why.c_str() + local.size(), nullptr, 10));
    for (const char c : std::string("\"\\()<>:;"))
        if (why == refusal::syntax(c))
            return true;
    for (const char c : std::string("%!"))
        if (why == refusal::routing(c))
            return true;
    for (const char c : std::string("[]"))
        if (why == refusal::bracket(c))
            return true;
    return false;
}

// An entry as a refusal shows it, with each "<U+XXXX>" back in UTF-8.
std::string unshown(const std::string& shown) {
    std::string text;
    for (std::string::size_type at = 0; at < shown.size();) {
        const std::string::size_type close = shown.find('>', at);
        if (shown.compare(at, 3, "<U+") != 0 || close == std::string::npos) {
            text += shown[at++];
            continue;
        }
        const unsigned long code = std::strtoul(shown.c_str() + at + 3, nullptr, 16);
        if (code < 0x80) {
            text += static_cast<char>(code);
        } else if (code < 0x800) {
            text += static_cast<char>(0xC0 | (code >> 6));
            text += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            text += static_cast<char>(0xE0 | (code >> 12));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (code >> 18));
            text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
        at = close + 1;
    }
    return text;
}

// Whether the message is a documented refusal of this argument (or of its conversion).
bool isDocumentedRefusal(const std::string& message, const std::string& argument,
                         const std::string& address) {
    if (!startsWith(message, refusal::subject))
        return false;
    const std::string rest = message.substr(refusal::subject.size());
    const auto holds = [&argument, &address](const std::string& part) {
        return argument.find(part) != std::string::npos || address.find(part) != std::string::npos;
    };
    const std::string control = "contains the control character 0x";
    if (startsWith(rest, control) && rest.size() == control.size() + 2) {
        const char code =
            static_cast<char>(std::strtol(rest.c_str() + control.size(), nullptr, 16));
        return holds(std::string(1, code));
    }
    const std::string entry = "has the entry \"";
    const std::string which = "\", which ";
    if (!startsWith(rest, entry))
        return false;
    // An entry holds no space, so the first "\", which " ends it.
    const std::string::size_type end = rest.find(which, entry.size());
    if (end == std::string::npos)
        return false;
    const std::string named = unshown(rest.substr(entry.size(), end - entry.size()));
    return !named.empty() && holds(named) && isDocumentedReason(rest.substr(end + which.size()));
}

} // namespace

// Postfix's settings as a host might have them: "+" for an extension, its own name and its
// address delivered locally.
const tarvo::mail::postfix::LocalDelivery& localDelivery() {
    static const tarvo::mail::postfix::LocalDelivery delivery{
        "+", {{"vm.test", "mydestination"}, {"[192.0.2.1]", "inet_interfaces"}}};
    return delivery;
}

// The check's verdict: the message of its refusal, or nothing when it keeps the address.
std::string verdict(const tarvo::mail::postfix::AliasValue& value,
                    const tarvo::mail::postfix::LocalDelivery& delivery) {
    try {
        tarvo::mail::postfix::adminAliases(value, delivery);
        return "";
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const std::string argument(text, strnlen(text, size));
    const bool utf8 = iconvCallsItUtf8(argument);

    std::string address;
    tarvo::mail::postfix::AliasList aliases;
    try {
        const tarvo::mail::postfix::AliasValue value =
            tarvo::mail::postfix::adminAddressFromArgument(argument);
        address = value.text();
        if (!tarvo::mail::postfix::domainsToAsk(value) &&
            verdict(value, localDelivery()) != verdict(value, {}))
            finding("Postfix's settings changed the verdict on an address that needs none");
        aliases = tarvo::mail::postfix::adminAliases(value, localDelivery());
    } catch (const tarvo::idn::IdnaError&) {
        if (!utf8)
            finding("bytes that are not UTF-8 reached the conversion");
        return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    } catch (const std::invalid_argument& e) {
        const std::string message = e.what();
        if (message == refusal::subject + "is not valid UTF-8") {
            if (utf8)
                finding("bytes that iconv takes for UTF-8 were refused as not UTF-8");
        } else if (!isDocumentedRefusal(message, argument, address)) {
            finding("a refusal that is not one of the documented ones");
        }
        return 0;
    }
    if (!utf8)
        finding("bytes that are not UTF-8 were kept");

    using Helper = tarvo::mail::postfix::DatabaseHelper;
    std::vector<char> chunk;
    Helper::formAllRecords(chunk, aliases.cbegin(), aliases.cend());
    std::string expected;
    for (const char* name : tarvo::mail::postfix::systemAccounts)
        expected += std::string(name) + " " + address + "\n";
    if (std::string(chunk.begin(), chunk.end()) != expected ||
        std::count(chunk.begin(), chunk.end(), '\n') != 6)
        finding("the records are not the six alias lines");
    return 0;
}

/*
 * Decides whether a domain converts to the one the operator meant by comparing its IDNA2003 and
 * IDNA2008 readings, gathered once in Readings. conversionRefusal() and asciiForm() skip both
 * readings for pure ASCII, which asciiForm() only lower-cases. asciiFormRefusal() instead checks
 * each "xn--" label by asking IDNA2008 for its form. All three return values the caller must test:
 * an empty refusal or a present form means the domain may be used.
 */
#include "address/InternationalDomain.h"

#include "error/IdnaError.h"
#include "idn/Idn.h"
#include "idn/Idna2008.h"
#include "text/Text.h"

#include <algorithm>

namespace tarvo::mail::postfix {

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// What the two standards make of a domain.
struct Readings {
    std::optional<std::string> idna2003; // none when IDNA2003 cannot convert it
    idn::Idna2008Form idna2008;

    // Only IdnaError from the IDNA2003 conversion is caught; anything else either conversion
    // throws reaches the caller.
    explicit Readings(const std::string& domain)
        : idna2008(idn::idna2008Form(domain)) {
        try {
            idna2003 = idn::toAscii(domain);
        } catch (const idn::IdnaError&) {
            idna2003.reset(); // IDNA2003 cannot convert it: the readings do not agree
        }
    }

    bool agree() const {
        // An empty IDNA2008 ascii is treated as IDNA2008 refusing the name, so it never counts as
        // agreement, even against an empty IDNA2003 result.
        return idna2003 && !idna2008.ascii.empty() && text::lowerCase(*idna2003) == idna2008.ascii;
    }
};

// The joiner that a domain holds, as its code point.
const char* joinerIn(std::string_view domain) {
    // Tests U+200C first, so a domain holding both joiners is named by its U+200C.
    return domain.find("\u200C") != std::string_view::npos ? "U+200C" : "U+200D";
}

} // namespace

std::string conversionRefusal(std::string_view domain) {
    if (isAscii(domain))
        return "";
    const std::string typed(domain);
    const Readings readings(typed);
    // An IDNA2003 failure gives no refusal here, since the conversion itself reports it.
    if (!readings.idna2003 || readings.agree())
        return "";
    const std::string why = "has a domain that IDNA2003 and IDNA2008 read differently: ";
    const idn::Idna2008Form& idna2008 = readings.idna2008;
    // Three cases follow: IDNA2008 names another domain, IDNA2008 refuses a joiner that IDNA2003
    // drops, or IDNA2008 refuses for the reason in its refusal text.
    if (!idna2008.ascii.empty())
        return why + "IDNA2003 gives " + *readings.idna2003 + "; the name registered as " + typed +
               " is " + idna2008.ascii + "; give that form";
    if (idna2008.joinerOutOfContext)
        return why + "IDNA2003 would drop its " + joinerIn(domain) + " and give " +
               *readings.idna2003 + ", and IDNA2008 refuses the character there";
    return why + "IDNA2003 gives " + *readings.idna2003 + ", and IDNA2008 refuses " + typed + ": " +
           idna2008.refusal;
}

std::string asciiFormRefusal(std::string_view domain) {
    // Walks the labels: end is the next dot or the end of the text, so "a.xn--b." yields "a",
    // "xn--b" and a final empty label.
    for (std::string_view::size_type begin = 0; begin <= domain.size();) {
        const std::string_view::size_type end = std::min(domain.find('.', begin), domain.size());
        const std::string_view label = domain.substr(begin, end - begin);
        // For a label shorter than four characters, substr(0, 4) gives the whole label, which then
        // cannot match "xn--".
        if (text::equalsIgnoringCase(label.substr(0, 4), "xn--") &&
            idn::idna2008Form(std::string(label)).ascii.empty())
            return "has a domain whose label \"" + std::string(label) +
                   "\" is the ASCII form of no name that IDNA2008 allows: no registry gives "
                   "out such a name";
        begin = end + 1;
    }
    return "";
}

std::optional<std::string> asciiForm(std::string_view domain) {
    const std::string name(domain);
    if (isAscii(domain))
        return text::lowerCase(name);
    const Readings readings(name);
    if (!readings.agree())
        return std::nullopt;
    return readings.idna2008.ascii;
}

} // namespace tarvo::mail::postfix

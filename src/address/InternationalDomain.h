// Whether an international domain is stored as the domain that the operator meant.
//
// vantrel converts a domain to its ASCII form by IDNA2003 (idn/Idn.h), which maps sharp s to
// "ss" and final sigma to sigma, and drops the joiners U+200C and U+200D. Under IDNA2008, by
// which registries have given out names since 2010, those are letters of the name:
// "straße.de" is xn--strae-oqa.de, and strasse.de is another domain, often another
// registrant's. So a domain is taken only where the two read it alike (idn/Idna2008.h), and
// an "xn--" label only where it is the ASCII form of a name that IDNA2008 allows.
//
// conversionRefusal() is why the conversion of a domain with non-ASCII characters would name
// another domain, giving both forms, or the character that IDNA2003 would drop and IDNA2008
// refuses; empty when the two agree (without regard to case), for an ASCII domain, and when
// IDNA2003 cannot convert it (the conversion says so). asciiFormRefusal() is why a domain
// names what no registry gives out: an "xn--" label, named as written, that is the ASCII form
// of no name that IDNA2008 allows; empty otherwise. asciiForm() is the ASCII form of a domain in
// lower case, as both read it; std::nullopt when they differ or IDNA2003 cannot convert it. None
// throws but std::bad_alloc.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::mail::postfix {

std::string conversionRefusal(std::string_view domain);
std::string asciiFormRefusal(std::string_view domain);
std::optional<std::string> asciiForm(std::string_view domain);

} // namespace tarvo::mail::postfix

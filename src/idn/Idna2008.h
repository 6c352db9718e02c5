// How IDNA2008 reads a domain, through GNU Libidn2 with the non-transitional processing of
// UTS #46: the rules under which registries have given out international names since 2010,
// sharp s, final sigma and the joiners U+200C and U+200D being letters of a name there
// (DENIC's "straße.de" is xn--strae-oqa.de). vantrel converts with IDNA2003 (Idn.h), as the
// management system does; this only checks that a conversion names the domain meant.
//
// idna2008Form() is a domain's ASCII form under IDNA2008, upper case mapped to lower, or,
// when IDNA2008 allows no such name, libidn2's reason, with whether it is a joiner outside
// the contexts where IDNA2008 allows one. An "xn--" label is checked, not converted: it is
// kept when it is the ASCII form of a name that IDNA2008 allows. Throws only std::bad_alloc.
#pragma once

#include <string>

namespace tarvo::idn {

struct Idna2008Form {
    std::string ascii;   // empty when IDNA2008 allows no such name
    std::string refusal; // libidn2's reason; empty when it gave the form
    bool joinerOutOfContext = false;
};

Idna2008Form idna2008Form(const std::string& domain);

} // namespace tarvo::idn

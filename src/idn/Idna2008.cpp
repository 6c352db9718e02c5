/*
 * Checks a domain under IDNA2008 through libidn2, with NFC input and nontransitional processing,
 * and gives either its ASCII form or the library's reason for refusing it.
 */
#include "idn/Idna2008.h"

#include <memory>
#include <new>

// idn2.h otherwise redefines Libidn's idna_* functions as its own.
#define IDN2_SKIP_LIBIDN_COMPAT
#include <idn2.h>

namespace tarvo::idn {

Idna2008Form idna2008Form(const std::string& domain) {
    char* output = nullptr;
    const int rc = idn2_to_ascii_8z(domain.c_str(), &output, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    const std::unique_ptr<char, decltype(&idn2_free)> owned(output, idn2_free);
    // Lack of memory throws rather than reading as a refusal.
    if (rc == IDN2_MALLOC)
        throw std::bad_alloc();
    Idna2008Form form;
    if (rc != IDN2_OK) {
        form.refusal = idn2_strerror(rc);
        // Set only for the two ContextJ refusals.
        form.joinerOutOfContext = rc == IDN2_CONTEXTJ || rc == IDN2_CONTEXTJ_NO_RULE;
        return form;
    }
    if (!owned)
        throw std::bad_alloc();
    form.ascii = owned.get();
    return form;
}

} // namespace tarvo::idn

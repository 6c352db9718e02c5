// The system accounts whose mail aliases vantrel points at the administrator, in the order
// postmap receives them. The alias records are made for them (utility/AdminAliases.h), and
// an address that names one of them but root is refused (AddressCheck.h): Postfix would
// look its alias up again.
#pragma once

namespace tarvo::mail::postfix {

inline constexpr const char* systemAccounts[] = {"mailer-daemon", "postmaster",   "root",
                                                 "anonymous",     "drweb-daemon", "mailman"};

} // namespace tarvo::mail::postfix

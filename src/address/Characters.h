// The characters that an alias value may hold: those that a reader sees as they are.
//
// An address that looks right and is another reaches no mailbox, and its bounces go to the
// same wrong address. So a value is refused for
// - bytes that are not valid UTF-8, and the C0 controls and DEL (valueCharacterRefusal(): a line
//   feed would split its record and add aliases of its own);
// - in any entry, a character of the Unicode general categories Cc (the C1 controls), Cf
//   (format characters: U+00AD SOFT HYPHEN, U+200B ZERO WIDTH SPACE, the bidirectional
//   controls, U+FEFF), Zs other than the ASCII space (U+00A0 NO-BREAK SPACE), Zl and Zp,
//   which no reader sees or tells from a space (entryCharacterRefusal()); in a domain, the
//   joiners U+200C and U+200D are left to the IDNA rules, under which some names hold them;
// - in any entry, a character whose compatibility form (NFKC) is "@", such as U+FF20
//   FULLWIDTH COMMERCIAL AT: the entry looks like an address and Postfix takes it for a local
//   name (entryCharacterRefusal()).
// The categories and names are GNU libunistring's. shownEntry() is an entry as a message shows
// it: each such character written as <U+XXXX>, so that the report shows what is there and
// writes no control character to a terminal or the mail log.
//
// valueCharacterRefusal() and entryCharacterRefusal() say why, after the subject ("is not valid
// UTF-8", "contains U+200B ZERO WIDTH SPACE, ..."); empty when the text is kept.
// entryCharacterRefusal() and shownEntry() take text that valueCharacterRefusal() kept. None throws
// but std::bad_alloc.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::mail::postfix {

std::string valueCharacterRefusal(std::string_view text);
std::string entryCharacterRefusal(std::string_view entry);
std::string shownEntry(std::string_view entry);

} // namespace tarvo::mail::postfix

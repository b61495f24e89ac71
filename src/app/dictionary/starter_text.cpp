/*
 * Holds the complete first-use dictionary as one literal: '#' lines that explain the format, then
 * two live entries, one of each kind.
 */
#include "app/dictionary/starter_text.h"

namespace dictionary {

// The extern declaration in the included header gives this const external linkage; without it the
// name would be private to this file. Adjacent literals join with nothing between them, so each
// line needs its own \n.
const std::string_view STARTER_TEXT =
    "# quillet-voice user dictionary\n"
    "#\n"
    "# One entry per line. Blank lines and lines starting with '#' are ignored.\n"
    "#\n"
    "# A plain line is a term dictation should be biased toward -- a name, a\n"
    "# product, a proper noun the built-in vocabulary doesn't know. Whatever you\n"
    "# say that *sounds like* this term (and whisper.cpp got wrong) can be\n"
    "# corrected toward it:\n"
    "#\n"
    "#   Kubernetes\n"
    "#\n"
    "# A \"spoken form => written form\" line is a literal substitution: whatever\n"
    "# you say on the left is replaced with the exact text on the right,\n"
    "# whenever it's heard, the same mechanism the built-in \"cursor dot ai\" ->\n"
    "# \"cursor.ai\" rule uses:\n"
    "#\n"
    "#   cursor dot ai => cursor.ai\n"
    "#\n"
    "# Edit this file directly -- add your own names, products, and phrases\n"
    "# below. Changes take effect the next time quillet-voice starts.\n"
    "\n"
    "Kubernetes\n"
    "\n"
    "cursor dot ai => cursor.ai\n";

}  // namespace dictionary

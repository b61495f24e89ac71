#include "core/metaphone.h"

#include <gtest/gtest.h>

namespace {

TEST(Metaphone, Keys) {
    struct Case {
        const char* input;
        const char* primary;
        const char* alternate;
    };
    const Case cases[] = {
        {"", "", ""},
        {"123", "", ""},
        {"\u2014", "", ""},  // a lone em dash has no letters
        {"Thomas", "0MS", "TMS"},
        {"church", "XRX", "KRK"},
        {"school", "XL", "SKL"},
        {"Kubernetes", "KPRNTS", "KPRNTS"},
        {"cubernetes", "KPRNTS", "KPRNTS"},
        {"knight", "NT", "NT"},
        {"x", "S", "S"},
        {"xerox", "SRKS", "SRKS"},
        {"sign", "S", "S"},
        {"signal", "SKNL", "SKNL"},
        {"signed", "ST", "ST"},  // GN before ED is silent; the ED still sounds
        {"hello", "HL", "HL"},
        {"ahead", "AHT", "AHT"},
        {"Cursor dot AI", "KRSRTT", "KRSRTT"},
        {"cursordotai", "KRSRTT", "KRSRTT"},
        {"cooper", "KPR", "KPR"},
        {"netties", "NTS", "NTS"},
        {"cooper netties", "KPRNTS", "KPRNTS"},
        // Letter rules that the named cases above do not reach.
        {"gnome", "NM", "NM"},
        {"pneumatic", "NMTK", "NMTK"},
        {"wrap", "RP", "RP"},
        {"psalm", "SLM", "SLM"},
        {"ciao", "X", "X"},
        {"back", "PK", "PK"},
        {"cell", "SL", "SL"},
        {"soccer", "SKR", "SKR"},
        {"edge", "AJ", "AJ"},
        {"ladder", "LTR", "LTR"},
        {"ghost", "KST", "KST"},
        {"tough", "T", "T"},
        {"big", "PK", "PK"},
        {"gem", "JM", "JM"},
        {"phone", "FN", "FN"},
        {"apple", "APL", "APL"},
        {"queen", "KN", "KN"},
        {"shop", "XP", "XP"},
        {"session", "SSN", "SSN"},
        {"asia", "AX", "AX"},
        {"pizza", "PS", "PS"},
        {"match", "MX", "MX"},
        {"nation", "NXN", "NXN"},
        {"what", "WT", "WT"},
        {"water", "WTR", "WTR"},
        {"bow", "P", "P"},
        {"taxi", "TKS", "TKS"},
        {"vivid", "FFT", "FFT"},
        {"jazz", "JS", "JS"},
        {"Äpfel", "PFL", "PFL"},  // non-ASCII letters are dropped, not transliterated
        {"don't", "TNT", "TNT"},
        {"abracadabra", "APRKTP", "APRKTP"},  // stops once a key holds six
        {"thetatheta", "0T0T", "TTTT"},
        {"schschsch", "XXX", "SKSKSK"},  // stops once the alternate key holds six
        {"bcdflsch", "PKTFLX", "PKTFLS"},  // a two-letter code appended at length five is cut to six
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto code = voice_core::double_metaphone(c.input);
        EXPECT_EQ(code.primary, c.primary);
        EXPECT_EQ(code.alternate, c.alternate);
    }
}

}  // namespace

// How text is inserted into each kind of application and each known terminal.
#include "context/insert_method.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/ascii.h"
#include "context/app_classification.h"

namespace voice_context {
namespace {

// The kind decides first: anything but a terminal gets PasteControlV here, whatever its class.
// Among terminals the class and instance pick the method, and a terminal found under neither gets
// PasteControlShiftV.
TEST(InsertMethod, Cases) {
    using M = InsertMethod;
    struct Case {
        const char* name;
        AppKind kind;
        std::optional<std::string_view> app_class;
        std::optional<std::string_view> app_instance;
        M want;
    };
    const Case cases[] = {
        {"xterm: no key pastes the clipboard", AppKind::Terminal, "XTerm", "xterm", M::Type},
        {"xterm under another instance name", AppKind::Terminal, "XTerm", "scratchpad", M::Type},
        {"uxterm", AppKind::Terminal, "UXTerm", "uxterm", M::Type},
        {"urxvt", AppKind::Terminal, "URxvt", "urxvt", M::Type},
        {"urxvt under its long name", AppKind::Terminal, "URxvt", "rxvt-unicode", M::Type},
        {"GNOME Terminal", AppKind::Terminal, "Gnome-terminal", "gnome-terminal-server", M::PasteControlShiftV},
        {"Konsole", AppKind::Terminal, "konsole", "konsole", M::PasteControlShiftV},
        {"kitty", AppKind::Terminal, "kitty", "kitty", M::PasteControlShiftV},
        {"Alacritty", AppKind::Terminal, "Alacritty", "Alacritty", M::PasteControlShiftV},
        {"st", AppKind::Terminal, "st-256color", "st-256color", M::PasteControlShiftV},
        {"WezTerm", AppKind::Terminal, "org.wezfurlong.wezterm", "org.wezfurlong.wezterm", M::PasteControlShiftV},
        {"an unknown terminal: the common chord", AppKind::Terminal, "NewTerm", std::nullopt, M::PasteControlShiftV},
        {"a terminal by its macOS identifier", AppKind::Terminal, "net.kovidgoyal.kitty", std::nullopt,
         M::PasteControlShiftV},
        {"an editor", AppKind::Code, "Code", "code", M::PasteControlV},
        {"a browser", AppKind::Browser, "firefox", "Navigator", M::PasteControlV},
        {"nothing known", AppKind::Other, std::nullopt, std::nullopt, M::PasteControlV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Names are compared so that a failure prints readable text. This works as long as two
        // methods do not share a name.
        EXPECT_EQ(insert_method_name(insert_method_for(c.kind, c.app_class, c.app_instance)),
                  insert_method_name(c.want));
    }
}

TEST(InsertMethod, FromTheSnapshot) {
    // An untouched snapshot has no application, and its default kind leads to the plain paste
    // chord.
    ContextSnapshot none;
    EXPECT_EQ(insert_method_for(none), InsertMethod::PasteControlV);

    ContextSnapshot xterm;
    xterm.app_name = "bash";
    xterm.app_kind = AppKind::Terminal;
    xterm.app_id = "XTerm";
    xterm.app_instance = "xterm";
    EXPECT_EQ(insert_method_for(xterm), InsertMethod::Type);
    // The instance alone is enough (a class the table does not know).
    xterm.app_id = "Custom";
    // The lookup falls through from the class "Custom" to the instance "xterm" and still gives
    // Type, not the chord for unknown terminals.
    EXPECT_EQ(insert_method_for(xterm), InsertMethod::Type);

    // The copy keeps the Terminal kind. Class and instance are both replaced, so that no xterm key
    // is left to select Type.
    ContextSnapshot kitty = xterm;
    kitty.app_id = "kitty";
    kitty.app_instance = "kitty";
    EXPECT_EQ(insert_method_for(kitty), InsertMethod::PasteControlShiftV);
}

// Guards the record table against edits that would leave an entry shadowed, undocumented or out of
// step with the classifier.
TEST(InsertMethod, EveryTerminalRecordIsUniqueAndATerminal) {
    std::set<std::string> seen;
    for (const auto& r : terminal_insert_records()) {
        // Ids are compared in lower case, so "XTerm" and "xterm" would count as duplicates.
        EXPECT_TRUE(seen.insert(quillet::ascii::to_lower(r.id)).second) << "duplicate record " << r.id;
        EXPECT_FALSE(r.note.empty()) << r.id;
        EXPECT_EQ(classify_wm_class(r.id), AppKind::Terminal) << r.id;
        // Without an instance the id has to be found as a class and lead to its own method, which
        // a clash with another record would break.
        EXPECT_EQ(insert_method_for(AppKind::Terminal, r.id, std::nullopt), r.method) << r.id;
    }
}

}  // namespace
}  // namespace voice_context

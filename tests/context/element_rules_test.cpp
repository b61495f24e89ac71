/*
 * Checks how a raw accessibility element becomes an ActionableElement. build_element() combines
 * the smaller rules tested first: element_label() picks the text, and the role and secure-field
 * rules are chosen by raw.api, with one set for AX and another for AT-SPI. Role names are compared
 * exactly, case included; a role without a rule becomes Other and keeps its text. Values the
 * element did not report get fixed defaults.
 */
#include "context/element_rules.h"

#include <gtest/gtest.h>

namespace voice_context {
namespace {

using K = ElementRole::Kind;
using platform::AccessibilityApi;
using platform::RawElement;

// Lets the tables write a missing value as nullptr; building a std::string from a null pointer
// would be undefined.
std::optional<std::string> opt(const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; }

TEST(ElementLabel, Cases) {
    struct Case { const char* name; const char* title; const char* description; std::string want; };
    // White space decides just whether the title counts as present. The text that is returned
    // stays untrimmed: "  Save " comes back with its spaces, while a title of blanks, the no-break
    // space included, gives way to the description.
    const Case cases[] = {
        {"title of spaces gives the description", "   ", "Send", "Send"},
        {"title wins", "Save", "Store the file", "Save"},
        {"title kept untrimmed", "  Save ", "x", "  Save "},
        {"description kept untrimmed", "", " Send ", " Send "},
        {"no title", nullptr, "Send", "Send"},
        {"tabs and line breaks are blank", "\t\n", "Send", "Send"},
        {"no-break space is blank", "\xC2\xA0", "Send", "Send"},
        {"both blank", " ", " ", ""},
        {"both missing", nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(element_label(opt(c.title), opt(c.description)), c.want);
    }
}

TEST(AxElementRole, Cases) {
    struct Case { const char* name; const char* role; const char* subrole; ElementRole want; };
    // With a role present, the tab subrole goes before the role, since a tab may report itself as
    // a radio button or a button. Without a role the subrole does not help and the result is Other
    // with the text Unknown. A secure text field is still a Field; its secrecy is a separate flag.
    const Case cases[] = {
        {"no role", nullptr, "AXTabButton", {K::Other, "Unknown"}},
        {"tab subrole over a radio-button role", "AXRadioButton", "AXTabButton", {K::Tab, ""}},
        {"tab subrole over a button role", "AXButton", "AXTabButton", {K::Tab, ""}},
        {"button", "AXButton", nullptr, {K::Button, ""}},
        {"text field", "AXTextField", "AXSecureTextField", {K::Field, ""}},
        {"text area", "AXTextArea", nullptr, {K::Field, ""}},
        {"combo box", "AXComboBox", nullptr, {K::Field, ""}},
        {"check box", "AXCheckBox", nullptr, {K::Checkbox, ""}},
        {"menu item", "AXMenuItem", nullptr, {K::MenuItem, ""}},
        {"menu bar item", "AXMenuBarItem", nullptr, {K::MenuItem, ""}},
        {"link", "AXLink", nullptr, {K::Link, ""}},
        {"slider", "AXSlider", nullptr, {K::Slider, ""}},
        {"window", "AXWindow", nullptr, {K::Window, ""}},
        {"other role keeps its text", "AXStaticText", nullptr, {K::Other, "AXStaticText"}},
        {"comparison is case-sensitive", "axbutton", nullptr, {K::Other, "axbutton"}},
        {"subrole case matters", "AXRadioButton", "axtabbutton", {K::Other, "AXRadioButton"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ax_element_role(opt(c.role), opt(c.subrole)), c.want);
    }
}

TEST(AtspiElementRole, Cases) {
    struct Case { const char* role; ElementRole want; };
    // No subrole is passed here, so tabs and password fields are known by the role alone. Password
    // text maps to Field like plain text, and a role such as terminal stays Other with its own
    // name.
    const Case cases[] = {
        {nullptr, {K::Other, "Unknown"}},
        {"page tab", {K::Tab, ""}},
        {"push button", {K::Button, ""}},
        {"toggle button", {K::Button, ""}},
        {"text", {K::Field, ""}},
        {"entry", {K::Field, ""}},
        {"password text", {K::Field, ""}},
        {"combo box", {K::Field, ""}},
        {"check box", {K::Checkbox, ""}},
        {"menu item", {K::MenuItem, ""}},
        {"check menu item", {K::MenuItem, ""}},
        {"radio menu item", {K::MenuItem, ""}},
        {"menu", {K::MenuItem, ""}},
        {"link", {K::Link, ""}},
        {"slider", {K::Slider, ""}},
        {"frame", {K::Window, ""}},
        {"dialog", {K::Window, ""}},
        {"label", {K::Other, "label"}},
        {"terminal", {K::Other, "terminal"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role ? c.role : "(none)");
        EXPECT_EQ(atspi_element_role(opt(c.role)), c.want);
    }
}

// Comparison is exact, so a longer name or other capitals do not count, and a missing value is not
// secure.
TEST(SecureField, OnlyThePasswordKinds) {
    EXPECT_TRUE(ax_is_secure(opt("AXSecureTextField")));
    EXPECT_FALSE(ax_is_secure(opt("AXSecureTextFieldX")));
    EXPECT_FALSE(ax_is_secure(opt("axsecuretextfield")));
    EXPECT_FALSE(ax_is_secure(std::nullopt));
    EXPECT_TRUE(atspi_is_secure(opt("password text")));
    EXPECT_FALSE(atspi_is_secure(opt("text")));
    EXPECT_FALSE(atspi_is_secure(opt("Password Text")));
    EXPECT_FALSE(atspi_is_secure(std::nullopt));
}

TEST(BuildElement, AxElement) {
    RawElement raw;
    raw.api = AccessibilityApi::Ax;
    raw.role = "AXTextField";
    raw.subrole = "AXSecureTextField";
    // The blank title makes the description the label, so the element comes out as Password.
    raw.title = "  ";
    raw.description = "Password";
    raw.value_settable = true;
    raw.enabled = false;
    raw.position = platform::Point{10.5, 20};
    raw.size = platform::Size{300, 24};
    const ActionableElement e = build_element(raw);
    EXPECT_EQ(e.label, "Password");
    EXPECT_EQ(e.role, (ElementRole{K::Field, ""}));
    EXPECT_TRUE(e.secure);
    EXPECT_TRUE(e.settable);
    EXPECT_FALSE(e.enabled);
    // Position and size are joined into one Bounds, in the order x, y, width, height.
    EXPECT_EQ(e.bounds, (Bounds{10.5, 20, 300, 24}));
}

TEST(BuildElement, MissingValuesGiveTheirDefaults) {
    RawElement raw;  // AT-SPI, nothing known
    const ActionableElement e = build_element(raw);
    EXPECT_EQ(e.label, "");
    EXPECT_EQ(e.role, (ElementRole{K::Other, "Unknown"}));
    EXPECT_FALSE(e.secure);
    EXPECT_FALSE(e.settable);
    EXPECT_TRUE(e.enabled);  // missing means enabled
    EXPECT_EQ(e.bounds, Bounds{});

    raw.size = platform::Size{5, 6};  // only one pair known: the other stays zero
    EXPECT_EQ(build_element(raw).bounds, (Bounds{0, 0, 5, 6}));
}

// Secure follows from the AT-SPI role here, with no subrole involved; the second half turns this
// round to show that build_element() asks the rule of the element's own api.
TEST(BuildElement, AtspiPasswordText) {
    RawElement raw;
    raw.role = "password text";
    raw.title = "";
    raw.enabled = true;
    const ActionableElement e = build_element(raw);
    EXPECT_TRUE(e.secure);
    EXPECT_EQ(e.role.kind, K::Field);
    // The AX subrole means nothing to an AT-SPI element.
    raw.role = "text";
    raw.subrole = "AXSecureTextField";
    EXPECT_FALSE(build_element(raw).secure);
}

}  // namespace
}  // namespace voice_context

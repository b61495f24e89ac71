// How an element's raw accessibility attributes become an ActionableElement: its label, its role
// in our terms, whether it is a password field, whether it is enabled, and where it is.
#pragma once

#include <optional>
#include <string>

#include "context/context_snapshot.h"
#include "platform/focus_reader.h"

namespace voice_context {

// The title when it holds anything but white space, else the description when it does, else
// empty. The chosen text is kept as it is, untrimmed.
std::string element_label(const std::optional<std::string>& title, const std::optional<std::string>& description);

// macOS AX roles and subroles (compared exactly): the tab-button subrole wins over any role.
ElementRole ax_element_role(const std::optional<std::string>& role, const std::optional<std::string>& subrole);
bool ax_is_secure(const std::optional<std::string>& subrole);

// AT-SPI role names ("push button", "password text"), mapped as the AX roles are.
ElementRole atspi_element_role(const std::optional<std::string>& role);
bool atspi_is_secure(const std::optional<std::string>& role);

ActionableElement build_element(const platform::RawElement& raw);

}  // namespace voice_context

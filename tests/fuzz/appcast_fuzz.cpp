// The appcast reader and the decision over it: any body must give a state or an error, never a
// crash or an escaping exception.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/update/update_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto state = update::evaluate_appcast(body, update::Version{0, 1, 1});
    if (state) (void)update::display(*state);
    else (void)state.error().display();
    return 0;
}

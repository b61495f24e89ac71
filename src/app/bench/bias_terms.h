// The list of bias terms shared by prompts and manifest clips, read the same way in both.
#pragma once

#include <string>
#include <vector>

#include "app/bench/prompts.h"
#include "app/bench/strict_json.h"

namespace bench {

// Reads "bias_terms" from the object behind `r`; problems go to `error` like any other field.
std::vector<BiasTermEntry> read_bias_terms(FieldReader& r, bool required, std::string& error);

}  // namespace bench

#include "app/common/choices.h"

namespace common {

const char* model_arg_value(ModelArg m) { return m == ModelArg::TinyEn ? "tiny.en" : "base.en"; }
const char* model_arg_debug(ModelArg m) { return m == ModelArg::TinyEn ? "TinyEn" : "BaseEn"; }

}  // namespace common

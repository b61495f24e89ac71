// Choices shared by the command line and the settings file, kept below both so that settings
// does not depend on the command-line parser: a value either accepts is one the other accepts.
#pragma once

namespace common {

// The two speech models; "tiny.en" / "base.en" on the command line and in settings.txt.
enum class ModelArg { TinyEn, BaseEn };
const char* model_arg_value(ModelArg m);  // "tiny.en" / "base.en"
const char* model_arg_debug(ModelArg m);  // "TinyEn" / "BaseEn"

// How a dictation session is driven: hold to talk, or press once to start and once to stop.
enum class DictateMode { Ptt, Toggle };

}  // namespace common

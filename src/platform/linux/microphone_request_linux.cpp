/*
 * Requesting microphone access does nothing on Linux: the body is empty.
 */
#include "platform/microphone_request.h"

namespace platform {

void request_microphone_access() {}

}  // namespace platform

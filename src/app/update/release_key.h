// The Ed25519 public key that release payloads are signed against, as 64 hex digits. The
// matching private key never enters this repository; a build may substitute its own key through
// the QUILLET_UPDATE_PUBLIC_KEY CMake setting, which defines QUILLET_UPDATE_PUBLIC_KEY_HEX.
#pragma once

namespace update {

#ifdef QUILLET_UPDATE_PUBLIC_KEY_HEX
inline constexpr const char* RELEASE_PUBLIC_KEY_HEX = QUILLET_UPDATE_PUBLIC_KEY_HEX;
#else
inline constexpr const char* RELEASE_PUBLIC_KEY_HEX =
    "7834d5a6e837a6568373e085ce55fb5030927ef84c9a7c98232c06125a53bd15";
#endif

}  // namespace update

// The update publisher's Ed25519 public key (base64 of its 32 bytes) that the
// converter and the upgrader trust when no "UpdateKey" is set in the [Product]
// section of Product.ini. Header only: the upgrader includes it without linking
// any of the converter's code.
#pragma once

namespace settings {

inline constexpr char DefaultPublisherKey[] = "Tk/917/lJNuwhlvNWqYM3ECj2LmRp5C5OESqYhmDRos=";

} // namespace settings

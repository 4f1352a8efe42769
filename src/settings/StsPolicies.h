#pragma once
// The secure-transport policies servers gave over TLS, one per host: the
// multi-string value "sts" of entries "host port expiry" (expiry in seconds
// since 1970, UTC). A host with a policy in force is reached over TLS only.

#include <cstdint>
#include <string>

#include "platform/store/Store.h"

namespace quill {

// Policies kept at most; the one that ends first makes room for a new one.
inline constexpr size_t STS_MAX_HOSTS = 32;

// The TLS port of the host's policy when one is in force at `now`.
bool LookUpStsPolicy(const std::string& host, int64_t now, uint16_t& port,
                     CStore& store = CStore::User());

// Keeps the host's policy for `duration` seconds from `now`; a duration of
// 0 removes it. Policies that have ended go at the same time. False when the
// store could not be saved.
bool StoreStsPolicy(const std::string& host, uint16_t port, uint32_t duration, int64_t now,
                    CStore& store = CStore::User());

}  // namespace quill

// Where the program keeps the link settings of the last run: the settings
// store's HKCU key below, string values Port, Baud, Mode, Identity, IP and
// TCPPort. The program and kv9tm-setup-link share it.
#pragma once

#include "rt/registry_keys.h"

inline constexpr const char* kKV9TMClaveEnlace = rt::registry_keys::kLinkKey;

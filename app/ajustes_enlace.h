// Where the program keeps the link settings of the last run: the settings
// store's HKCU key below, string values Port, Baud, Mode, Identity, IP and
// TCPPort. The program and kv9tm-setup-link share it.
#pragma once

inline constexpr const char* kKV9TMClaveEnlace = "SOFTWARE\\KV9TM v 1.0.0\\Link";

#pragma once
// Symbols of the platform layer are shared by the program and every library
// of the process (one device registry, one message-box service).
#define PLAT_API __attribute__((visibility("default")))
// Exported functions of our own libraries.
#define LUMIVEX_EXPORT extern "C" __attribute__((visibility("default")))

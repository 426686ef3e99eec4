// The master server: the server lists itself there over HTTP (ping, then
// confirmping with the ping's token, every 300 s), removes itself when the
// listing is switched off or the network stops, and reports the bans its
// administrators make. Every request is a GET of
// <base>handlerservers.ashx?type=<type><parameters> made on the announce
// thread with fetchUrl (net/http_client.h), answered with plain text;
// "ERROR" (fetchUrl's failure), "-1" and an empty answer are refusals.
//
// The base address is the setting sMasterServerUrl, copied into the
// extension context's masterServerBaseUrl at start-up. An address in the
// ".invalid" domain (the default) means no master server: nothing is ever
// announced, removed or reported.
//
// A failed ping, confirmation or removal is not tried again for 60 s (the
// last removal at shutdown is tried regardless). The removal names the port
// the server was announced with. The NetHost steps are declared in
// net/network_services.h.
#pragma once

#include <cstdint>
#include <vector>

#include "base/engine_string.h"

// Copies sMasterServerUrl into the extension context and logs it once,
// "Master server: %s" or "Master server: no address; not announced".
void configureMasterServer();
// False for an address in the ".invalid" domain (or without a host).
bool masterServerEnabled();

// fetchUrl of base + "handlerservers.ashx?type=" + type + parameters.
EngineString masterServerRequest(const char* type, const EngineString& parameters, bool secure);

// Sends the bans one at a time in order ("addban", "&key=" + the key as a
// signed decimal + "&temp=1" or "&temp=0"); a ban answered "ERROR" is sent
// again, and ten such answers in a row drop the rest of the batch.
void reportBans(const std::vector<uint64_t>& keys, const std::vector<uint8_t>& temporary);

// Finding a network scanner again by its name before it is opened (device mode 2).
#pragma once

#include "scanner/LLDOperator.h"
#include "scanner/MainSetting.h"

namespace halvor7twn {

// The network search the source runs (the driver bridge's; tests put a scripted one in its place).
extern int (*g_pfnFindNetworkDevice)(char* address, char* oid, scanner::AgentFoundCallback callback,
                                     void* userData, bool wide, char* community);

// The address to open for a port setting of mode 2: the saved address, or the one the device of
// the saved name answers from now. Link-local addresses keep the interface of the search. The port
// setting's texts must be terminated.
void FindNetworkDeviceAgain(const scanner::_PortSetting& port, char (&address)[scanner::kAddressTextBytes]);

}  // namespace halvor7twn

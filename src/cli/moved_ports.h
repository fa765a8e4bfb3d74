#pragma once
// Moving a project's mock services to other ports for one run: the addresses on this computer
// that pointed at a service's old port point at the port it listens on now.
#include "core/model/records.h"

#include <cstdint>
#include <map>
#include <string>

namespace velmora::cli {

// Old port → new port.
using PortMoves = std::map<std::uint16_t, std::uint16_t>;

// `url` with its port replaced when it is http(s) on 127.0.0.1, localhost or [::1] at a moved
// port; any other text unchanged.
std::string movedUrl(const std::string& url, const PortMoves& moves);

// Every endpoint of the project's interfaces, requests, REST services and test steps, and every
// project or environment property that is such an address, moved; each mock service at a moved
// port gets the new one.
void movePorts(model::Project& project, const PortMoves& moves);

}  // namespace velmora::cli

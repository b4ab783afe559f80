// What the trace of a job's ranks shares with their other renderers: how it says their clocks
// were aligned.
#pragma once

#include <cstddef>
#include <string>

namespace timeline {

// How the ranks' clocks were aligned, by the number of hosts they ran on and whether every rank
// has the end of its MPI_Init, for a script: "one host", "aligned at the end of MPI_Init" or
// "aligned at each rank's start".
std::string clocks_name(std::size_t hosts, bool initialised);

}  // namespace timeline

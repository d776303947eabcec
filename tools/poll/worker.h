// A worker process: polls the meters of one link (a serial bus, or one TCP
// endpoint; or, with "processes = single", every meter, the TCP link
// reopened for each endpoint) in turn, each at its interval, and writes one
// line per reading to standard output for the supervisor:
//
//   NAME <TAB> EPOCH_MS <TAB> GOOD <TAB> FAILED <TAB> ok <TAB> key=value ...
//   NAME <TAB> EPOCH_MS <TAB> GOOD <TAB> FAILED <TAB> fail <TAB> message
//
// GOOD and FAILED count the tick's Modbus transactions (library calls). The
// library keeps one TCP link per process (its reception state is module
// state), which is why links live in processes of their own.
#pragma once

#include <string>
#include <vector>

namespace zorv_poll {

// zorv-poll --worker CONFIG NAME...: returns the exit status. Ends when its
// standard input (the supervisor's end of a pipe) closes.
int run_worker(const std::string& config_path, const std::vector<std::string>& names);

// The names under which a PQX7's instantaneous values are published, in the
// order Zorv_PQX7_LeerDatosInstantaneos returns them (the keys of
// `zorv --json pqx7 values`).
extern const char* const kPqx7Names[30];

}  // namespace zorv_poll

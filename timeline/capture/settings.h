// The tool's settings, read from the environment when the library is loaded: the launcher sets
// them from its options, and a program that loads the library by hand sets them itself.
//   FORKJOIN_TIMELINE_JSON     a file for the trace (Chrome Trace Event Format)
//   FORKJOIN_TIMELINE_SVG      a file for the picture
//   FORKJOIN_TIMELINE_SUMMARY  a file for the summary by site (JSON)
//   FORKJOIN_TIMELINE_OUTPUT   a file for the chart and the tool's messages, else standard error
//   FORKJOIN_TIMELINE_RECORD   a file for the recording, written as the run goes
//   FORKJOIN_TIMELINE_RECORDS  the bound for records, in MiB: 64, or fewer
//   FORKJOIN_TIMELINE_PID      the process to draw, set by the launcher to its own id, which the
//                              program that it executes keeps: the program's own children,
//                              which inherit the preload, stay silent and leave the files alone
// For a rank of an MPI job, the five files are patterns (file_names.h says how they are named);
// without one, they are used as they are. The rank comes from the first of the variables of its
// launcher that is set: Open MPI's OMPI_COMM_WORLD_RANK, PMIx's PMIX_RANK, PMI_RANK (MPICH's,
// Intel MPI's), and Slurm's SLURM_PROCID last, which a process that srun did not start may have
// from the job around it. Only rank 0 draws on standard error; the others draw only to an output
// file of their own, and their lines go to standard error without one, each with the rank.
#pragma once

#include <cstddef>
#include <string_view>

namespace timeline {

struct Settings {
    const char* json = nullptr;  // none where the setting is missing or empty
    const char* svg = nullptr;
    const char* summary = nullptr;
    const char* output = nullptr;
    const char* record = nullptr;
    std::size_t records = std::size_t{64} << 20;  // in bytes
    long long pid = 0;                            // 0: any process
    long long rank = -1;                          // -1: not a rank of an MPI job
    // What rank 0 says after its chart, a line at a time: that it alone is drawn, and where
    // every rank's files are. None for the others.
    const char* every_rank = nullptr;
};
const Settings& settings();

// Whether the calling process is the one to draw.
bool drawn_here();

// Writes a line of the tool's own, with its prefix, where the chart goes: the output file of the
// process to draw, opened at its first line, or standard error, where a rank other than 0 says
// which it is.
void tell(std::string_view line);
// Writes text there as it is, such as the chart; without an output file, nowhere for a rank other
// than 0.
void write_output(std::string_view text);

}  // namespace timeline

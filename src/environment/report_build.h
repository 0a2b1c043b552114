// Making the inspector's report: from what the sources gave, or from this
// host read afresh.
#ifndef MACHINEID_REPORT_BUILD_H
#define MACHINEID_REPORT_BUILD_H

#include <string>

#include "machine_report.h"

namespace machineid {

// The report for what the sources gave; reads nothing of the host.
// listedRecords is the kernel's count of records (-1 when unknown); without
// facts, a device is judged virtual by its name alone, as where sysfs is
// not mounted.
MachineReport buildReport(const IdentityReport& identity, const InterfaceWalk& walk, int listedRecords = -1,
                          const KernelFacts* facts = nullptr, const Environment* environment = nullptr);
// The report for this host; with an app ID, also its app-specific groups,
// from the same reading of the identity text and the same walk.
// With root, the identity files are read below that folder (a host's root
// mounted into a container), the interfaces still this namespace's.
MachineReport inspectMachine(const std::string& appId = std::string(), const std::string& root = std::string());

// Whether a host's root can be inspected: no failure, or a System one with
// its errno (ENOTDIR for a file) and what is wrong: "the root 'DIR': No
// such file or directory", "the root 'DIR' is not a directory".
Failure rootProblem(const std::string& root);

}  // namespace machineid

#endif

// The warnings of an inspector's report, as the tests look at them.
#ifndef TESTS_SUPPORT_REPORT_WARNINGS_H
#define TESTS_SUPPORT_REPORT_WARNINGS_H

#include <string>
#include <vector>

#include "machine_report.h"

// The codes of the warnings about one group (-1: those about none).
inline std::vector<std::string> codes(const machineid::MachineReport& r, int group) {
    std::vector<std::string> out;
    for (const auto& w : r.warnings)
        if (w.group == group) out.push_back(w.code);
    return out;
}

// The message of the first warning of a code.
inline std::string message(const machineid::MachineReport& r, const std::string& code) {
    for (const auto& w : r.warnings)
        if (w.code == code) return w.message;
    return "(no " + code + ")";
}

#endif

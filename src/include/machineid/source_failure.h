// Why a source of the line gave nothing: the step that failed and its errno
// value. A source fails when an error says nothing about the host, only
// about the moment (descriptors or memory ran out, an I/O error, a read that
// broke off after some bytes); there is then no line.
#ifndef MACHINEID_SOURCE_FAILURE_H
#define MACHINEID_SOURCE_FAILURE_H

#include <string>

namespace machineid {

// A step that failed and its errno value; empty when nothing failed.
struct SourceFailure {
    std::string step;  // "reading /etc/machine-id", "opening an IPv4 socket", ...
    int error = 0;
    explicit operator bool() const { return error != 0; }
};

}  // namespace machineid

#endif

// Failures: why a source of the line gave nothing, and the kinds of every
// other error, which each front end maps once to its own (an errno, an
// exception, a SQLSTATE), never by its words.
//
// A source fails when an error says nothing about the host, only about the
// moment (descriptors or memory ran out, an I/O error, a read that broke
// off after some bytes); there is then no line.
#ifndef MACHINEID_SOURCE_FAILURE_H
#define MACHINEID_SOURCE_FAILURE_H

#include <string>
#include <utility>

namespace machineid {

// A step that failed and its errno value; empty when nothing failed.
struct SourceFailure {
    std::string step;  // "reading /etc/machine-id", "opening an IPv4 socket", ...
    int error = 0;
    explicit operator bool() const { return error != 0; }
};

// What kind of error a failure is.
enum class FailureKind {
    None,
    Malformed,       // a line, row, label, app ID, rule, bound or count not well formed
    AppIdNeeded,     // a stored app-specific line given without its app ID
    ReadEveryPiece,  // candidates that lack the stored lines of a piece the match had to read
    System,          // the system failed: errno says how
};

// An error: its kind, its errno for System, and its words.
struct Failure {
    FailureKind kind = FailureKind::None;
    int error = 0;      // errno, for System
    std::string words;  // what is wrong and where
    explicit operator bool() const { return kind != FailureKind::None; }
};

// A failure of a kind (and errno) in words.
inline Failure failureOf(FailureKind kind, std::string words, int error = 0) { return Failure{kind, error, std::move(words)}; }

}  // namespace machineid

#endif

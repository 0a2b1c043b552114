// The worked example's lines, once for every test: the host whose identity
// file holds "0123456789abcdef0123456789abcdef" and a line feed, behind the
// loopback one adapter 00:1a:2b:3c:4d:5e; the same host with a bridge
// listed ahead; and the line of a host without identity file and adapters.
#ifndef TESTS_SUPPORT_WORKED_EXAMPLE_H
#define TESTS_SUPPORT_WORKED_EXAMPLE_H

#include <string>

namespace machineid {
namespace testing_lines {

constexpr char kWorkedLine[] = "6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x";
const std::string kWorked = kWorkedLine;
const std::string kMoved = "6eWH-Cajc-qQip-oOwa-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x";
const std::string kNothing = "L1HR-Cajc-qQip-hhrm-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x";

}  // namespace testing_lines
}  // namespace machineid

#endif

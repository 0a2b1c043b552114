// Synthetic hosts for the tests and the fuzz targets: interface records and
// walks built in memory, and identity files written to a temporary folder
// and read by the real identity reader, so that which file counts and what
// it sums to come from the code under test, never from the fixture.
#ifndef TESTS_SUPPORT_SYNTHETIC_HOST_H
#define TESTS_SUPPORT_SYNTHETIC_HOST_H

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host_sources.h"

namespace synthetic {

using machineid::IdentityReport;
using machineid::InterfaceRecord;
using machineid::InterfaceWalk;

inline InterfaceRecord record(const std::string& name, const char* ipv4, std::initializer_list<unsigned char> mac) {
    InterfaceRecord r;
    r.name = name;
    r.ipv4 = ipv4;
    std::copy(mac.begin(), mac.end(), r.hardware);
    return r;
}

inline InterfaceRecord failedRecord(const std::string& name, const char* request, int error) {
    InterfaceRecord r = record(name, "192.0.2.99", {});
    r.failedRequest = request;
    r.error = error;
    return r;
}

// A walk whose list holds these records, 40 bytes each.
inline InterfaceWalk walkOf(std::vector<InterfaceRecord> records) {
    InterfaceWalk w;
    w.records = std::move(records);
    w.listBytes = w.records.size() * 40;
    return w;
}

// A temporary folder, removed with what it holds.
class TempFolder {
public:
    TempFolder() {
        char tmpl[] = "/tmp/machineid-test-XXXXXX";
        const char* made = mkdtemp(tmpl);
        m_path = made ? made : "/tmp";
    }
    ~TempFolder() {
        for (const std::string& f : m_files) unlink(f.c_str());
        rmdir(m_path.c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Writes a file of these bytes and returns its path.
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = m_path + "/" + name;
        if (FILE* f = fopen(path.c_str(), "wb")) {
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        m_files.push_back(path);
        return path;
    }
    std::string path(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
    std::vector<std::string> m_files;
};

// What the inspector's reader gives for identity files of these bytes (a
// missing file for nullopt), named as the host's files are, so that the
// report reads as the host's.
inline IdentityReport identity(const std::optional<std::string>& first, const std::optional<std::string>& second,
                               const machineid::IdentitySink* sink = nullptr) {
    TempFolder folder;
    const std::string a = first ? folder.write("first", *first) : folder.path("missing-first");
    const std::string b = second ? folder.write("second", *second) : folder.path("missing-second");
    const char* const paths[2] = {a.c_str(), b.c_str()};
    IdentityReport r = machineid::readIdentity(machineid::IdentityDetail::Provenance, sink, paths);
    for (int n = 0; n < 2; ++n)
        if (r.files[n].path) r.files[n].path = machineid::kIdentityFilePaths[n];
    return r;
}

}  // namespace synthetic

#endif

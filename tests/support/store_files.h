// Stores of the tests: files of stored lines in the tests' folder, and the
// inspector's --match run over one.
#ifndef TESTS_SUPPORT_STORE_FILES_H
#define TESTS_SUPPORT_STORE_FILES_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "match_mode.h"
#include "support/worked_example.h"

namespace machineid {
namespace testing_stores {

using namespace testing_lines;

inline std::string tempPath(const char* name) { return testing::TempDir() + "/" + name + std::to_string(getpid()); }

inline std::string writeFile(const char* name, const std::string& content) {
    const std::string path = tempPath(name);
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    return path;
}

struct Matched {
    int status;
    std::string out, err;
};

inline std::string captured(FILE* f) {
    std::string s;
    rewind(f);
    for (int c; (c = fgetc(f)) != EOF;) s += static_cast<char>(c);
    fclose(f);
    return s;
}

// --match of presented over the store file at path, in text or short JSON.
inline Matched match(const std::string& presented, const std::string& store, bool json = false) {
    MatchRequest r;
    r.store = store;
    r.json = json;
    r.pretty = false;
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    const int status = matchStoredLines(presented, r, out, err);
    return {status, captured(out), captured(err)};
}

}  // namespace testing_stores
}  // namespace machineid

#endif

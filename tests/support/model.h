// The independent model of the line (tests/model/reference.py), run once
// as a program that answers requests: the expected lines of synthetic hosts.
#ifndef TESTS_SUPPORT_MODEL_H
#define TESTS_SUPPORT_MODEL_H

#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>
#include <string>

#include "support/oracles.h"

namespace model {

// The model, started on the first request and kept for the process.
class Server {
public:
    static Server& get() {
        static Server server;
        return server;
    }
    // One request ("line HEX MAC..."), one line of answer; "" when the model
    // cannot be run.
    std::string ask(const std::string& request) {
        if (!m_to || !m_from) return std::string();
        fprintf(m_to, "%s\n", request.c_str());
        fflush(m_to);
        std::string answer;
        for (int c; (c = fgetc(m_from)) != EOF && c != '\n';) answer += static_cast<char>(c);
        return answer;
    }

private:
    Server() {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execl(MACHINEID_PYTHON, MACHINEID_PYTHON, MACHINEID_REFERENCE, "serve", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_to = fdopen(in[1], "w");
        m_from = fdopen(out[0], "r");
    }
    ~Server() {
        if (m_to) fclose(m_to);  // the model ends at the end of its input
        if (m_from) fclose(m_from);
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    }
    FILE* m_to = nullptr;
    FILE* m_from = nullptr;
    pid_t m_pid = -1;
};

// The plain line, or with an app ID the app-specific line, of a host whose
// identity text is identity and whose records carry these addresses. The
// app ID holds no white space.
inline std::string line(const std::string& identity, std::initializer_list<const char*> macs, const std::string& appId = "") {
    std::string request = appId.empty() ? "line " : "app " + appId + " ";
    request += identity.empty() ? "-" : oracle::hex(identity);
    for (const char* m : macs) request += std::string(" ") + m;
    return Server::get().ask(request);
}

// The SHA-3 digest of text, len bytes long, in Base64, as Sha3Encrypt
// writes it.
inline std::string digestText(const std::string& text, int len) {
    return Server::get().ask("digest " + std::to_string(len) + " " + (text.empty() ? "-" : oracle::hex(text)));
}

}  // namespace model

#endif

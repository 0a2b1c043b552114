// The JSON writer: values built in memory and written compact or indented,
// with every byte string kept distinct.
#include "json_writer.h"

#include <stdlib.h>

#include <stdio.h>

namespace machineid {

namespace {

// The length of the valid UTF-8 sequence at s[i], or 0 when there is none
// (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF).
size_t utf8Sequence(const std::string& s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const unsigned char b = static_cast<unsigned char>(s[i + k]);
        if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
    }
    return n;
}

}  // namespace

namespace {

// Appends the literal of jsonString(): runs of bytes that stand as they
// are at once, each other byte escaped or each valid UTF-8 sequence kept.
void appendJsonString(std::string& out, const std::string& s) {
    out += '"';
    for (size_t i = 0; i < s.size();) {
        size_t run = i;
        while (run < s.size()) {
            const unsigned char c = static_cast<unsigned char>(s[run]);
            if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') break;
            ++run;
        }
        out.append(s, i, run - i);
        if ((i = run) == s.size()) break;
        const unsigned char c = static_cast<unsigned char>(s[i]);
        char buf[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else if (const size_t n = utf8Sequence(s, i)) {
            out.append(s, i, n);
            i += n;
            continue;
        } else {
            snprintf(buf, sizeof buf, "\\udc%02x", c);
            out += buf;
        }
        ++i;
    }
    out += '"';
}

}  // namespace

std::string jsonString(const std::string& s) {
    std::string out;
    appendJsonString(out, s);
    return out;
}

Json Json::boolean(bool b) {
    Json j(Bool);
    j.m_text = b ? "true" : "false";
    return j;
}

Json Json::number(long long n) {
    Json j(Number);
    j.m_text = std::to_string(n);
    return j;
}

Json Json::real(double x) {
    Json j(Number);
    char text[32];
    snprintf(text, sizeof text, "%.10g", x);
    j.m_text = text;
    return j;
}

Json Json::exact(double x) {
    Json j(Number);
    char text[32];
    for (int digits = 1; digits <= 17; ++digits) {
        snprintf(text, sizeof text, "%.*g", digits, x);
        if (strtod(text, nullptr) == x) break;
    }
    j.m_text = text;
    return j;
}

Json Json::string(std::string s) {
    Json j(String);
    j.m_text = std::move(s);
    return j;
}

Json& Json::add(std::string key, Json value) {
    m_fields.emplace_back(std::move(key), std::move(value));
    return *this;
}

Json& Json::push(Json value) {
    m_items.push_back(std::move(value));
    return *this;
}

Json Json::written(std::string json) {
    Json j(Written);
    j.m_text = std::move(json);
    return j;
}

std::string Json::write(bool pretty) const {
    std::string out;
    writeTo(out, pretty, 0);
    return out + "\n";
}

void Json::writeTo(std::string& out, bool pretty, int depth) const {
    const size_t count = m_kind == Array ? m_items.size() : m_fields.size();
    switch (m_kind) {
        case Null:
            out += "null";
            return;
        case Bool:
        case Number:
        case Written:
            out += m_text;
            return;
        case String:
            appendJsonString(out, m_text);
            return;
        case Array:
        case Object:
            break;
    }
    out += m_kind == Array ? '[' : '{';
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) out += ',';
        if (pretty) out.append("\n").append(static_cast<size_t>(2 * (depth + 1)), ' ');
        if (m_kind == Object) {
            appendJsonString(out, m_fields[i].first);
            out += pretty ? ": " : ":";
            m_fields[i].second.writeTo(out, pretty, depth + 1);
        } else {
            m_items[i].writeTo(out, pretty, depth + 1);
        }
    }
    if (pretty && count > 0) out += "\n" + std::string(static_cast<size_t>(2 * depth), ' ');
    out += m_kind == Array ? ']' : '}';
}

}  // namespace machineid
